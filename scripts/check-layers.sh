#!/usr/bin/env bash
# Fails when the code runs against its layers: an include or import that
# crosses into a folder its own folder may not know, or a test-only file
# built into the product. Each failure names the rule it breaks.
#
#   scripts/check-layers.sh            checks the build in $BUILD (default
#                                      build/), or configures a scratch one
#                                      when there is none yet
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
status=0

# ---------------------------------------------------------------------------
# The core (core/): what each folder's C++ files may include.
#
# Lowest first. base knows nothing else; the bridge, each domain and the
# program's options (app) know base and themselves (the agents' hook
# settings and Loomdeck's own settings also write through workspace's
# durable file); commands join the
# bridge to the domains; at the top, beside main.cc, the window shell
# (desktop) and the command line (ctl) use what they need below them, and
# only main.cc knows them; beside them the remote server (server), which
# only server_main.cc knows. The test support (testing) serves the tests of
# every layer below the top. A `*.test.cc` file may include what its folder
# may, and testing; no product file includes testing, nothing includes main.cc.
# ---------------------------------------------------------------------------
declare -A core_allowed=(
    [base]="base"
    [bridge]="base bridge"
    [sessions]="base sessions"
    [workspace]="base workspace"
    [agents]="base agents"
    [agent_hooks]="base workspace agent_hooks"
    [keys]="base keys"
    [voice]="base voice"
    [settings]="base workspace settings"
    [app]="base app"
    [worktrees]="base worktrees"
    [hosts]="base hosts"
    [commands]="base bridge sessions workspace agents agent_hooks keys voice settings worktrees hosts commands"
    [desktop]="base app bridge keys voice commands desktop"
    [ctl]="base app bridge agent_hooks settings commands ctl"
    [server]="base bridge commands server"
    [server_main.cc]="base server"
    [main.cc]="base app bridge sessions workspace agents agent_hooks keys voice settings worktrees hosts commands desktop ctl"
    [testing]="base app bridge sessions workspace agents agent_hooks keys voice settings worktrees hosts commands testing"
)
declare -A core_rule=(
    [base]="base is the bottom layer and knows nothing else of the core"
    [bridge]="the bridge is transport: it knows base, never a domain nor what a command does"
    [sessions]="a domain knows base and itself only"
    [workspace]="a domain knows base and itself only"
    [agents]="a domain knows base and itself only"
    [agent_hooks]="a domain knows base and itself only (and workspace's durable file)"
    [settings]="a domain knows base and itself only (and workspace's durable file)"
    [keys]="a domain knows base and itself only"
    [voice]="a domain knows base and itself only"
    [worktrees]="a domain knows base and itself only"
    [hosts]="a domain knows base and itself only"
    [app]="the program's options know base and themselves only"
    [commands]="commands join the bridge to the domains; they never know the top (desktop, ctl, main.cc)"
    [desktop]="the window shell knows only the layers it serves; never the command line, the terminals or the stores"
    [ctl]="the command line is a client of the bridge; it never knows the window, the terminals or the stores"
    [main.cc]="main.cc builds the product; it never includes the tests' support"
    [server]="the remote server joins the bridge and the command table on its socket; it never knows a domain, the window or the command line"
    [server_main.cc]="server_main.cc builds tessaloom-server from the server folder alone; it never knows the window"
    [testing]="the tests' support serves the layers below the top; never desktop, ctl or main.cc"
)

# Every folder of the core that holds C++ files, and every file at its top,
# has a row: a new one must choose its place before it is checked.
for entry in core/*; do
    name=${entry#core/}
    if [ -d "$entry" ]; then
        [ -n "$(find "$entry" -name '*.cc' -o -name '*.h' | head -1)" ] || continue
    else
        [[ $name == *.cc || $name == *.h ]] || continue
    fi
    if [ -z "${core_allowed[$name]+set}" ]; then
        echo "core/$name has no row in the table of allowed includes (scripts/check-layers.sh)"
        status=1
    fi
done

while IFS= read -r line; do
    file=${line%%:*}
    rest=${line#*:}
    number=${rest%%:*}
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"${rest#*:}")
    from=${file%%/*}
    to=${target%%/*}
    # Not one of ours: a generated file or a library's header.
    [ -e "core/$to" ] || continue
    [ -n "${core_allowed[$from]+set}" ] || continue # reported above: the folder has no row
    allowed=${core_allowed[$from]}
    rule="${core_rule[$from]}"
    if [[ $file == *.test.cc ]]; then
        allowed="$allowed testing"
        rule="$rule; a test may also include testing"
    elif [ "$to" = testing ]; then
        rule="only tests (*.test.cc) and the tests' support include testing: it is never built into the product"
    fi
    if [[ " $allowed " != *" $to "* ]]; then
        echo "core/$file:$number includes \"$target\": $from may not include $to. Rule: $rule. ($from may include: $allowed)"
        status=1
    fi
done < <(cd core && grep -rnE --include='*.h' --include='*.cc' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . | sed 's|^\./||')

# ---------------------------------------------------------------------------
# The core: nothing test-only is built into the product.
#
# The product is the library tessaloom_core and the executables tessaloom
# and tessaloom-server (with everything they link). Test-only: the tests' support (core/testing),
# the tests (*.test.*), their data (core/testdata), the fuzz harnesses
# (fuzz/) and the benchmarks (bench/). Ninja lists every file a target is
# built from, through everything it links, so this asks the build itself
# rather than reading CMakeLists.txt.
# ---------------------------------------------------------------------------
build=${BUILD:-build}
[[ $build == /* ]] || build="$root/$build"
if [ ! -f "$build/build.ninja" ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    build=$scratch
    cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
# The build files follow CMakeLists.txt first (nothing is compiled).
ninja -C "$build" build.ninja >/dev/null
for product in tessaloom_core tessaloom tessaloom-server; do
    ninja -C "$build" -t query "$product" >/dev/null 2>&1 || continue # tessaloom: not in a build without the window
    while IFS= read -r input; do
        path=${input#"$root"/}
        if [[ $path == core/testing/* || $path == core/testdata/* || $path == fuzz/* || $path == bench/* || $path == *.test.* ]]; then
            echo "$path is built into $product: test-only files stay out of the product (link them from a test target, e.g. tessaloom_test_support)"
            status=1
        fi
    done < <(ninja -C "$build" -t inputs "$product")
done

# ---------------------------------------------------------------------------
# The page (ui/src): what each folder's TypeScript files may import.
#
# Lowest first: the plain logic (no DOM and no React; tsconfig.logic.json
# type-checks that), the browser's facilities (no React), the React hooks,
# the components, and the features built of them. The root files (App.tsx,
# main.tsx, CanvasView.tsx, debugHandle.ts) may import anything; nothing
# imports them. Tests follow their folder's row.
# ---------------------------------------------------------------------------
plain="bridge terminal agents attention worktrees hosts canvas projects ctl appearance settings"
declare -A page_allowed=(
    [bridge]="bridge"
    [terminal]="bridge terminal"
    [agents]="bridge terminal agents"
    [attention]="bridge terminal agents attention"
    [worktrees]="bridge terminal agents worktrees"
    [hosts]="bridge hosts"
    [canvas]="bridge terminal agents attention worktrees hosts canvas"
    [projects]="bridge terminal agents attention worktrees hosts canvas projects"
    [ctl]="bridge terminal agents attention worktrees hosts canvas ctl"
    [appearance]="appearance"
    [settings]="bridge terminal appearance settings"
    [browser]="$plain browser"
    [hooks]="$plain browser hooks"
    [components]="$plain browser hooks components"
    [sidebar]="$plain browser hooks components sidebar"
    [viewer]="$plain browser hooks components viewer"
    [voice]="$plain browser hooks components voice"
    [review]="$plain browser hooks components review"
    [shell]="$plain browser shell"
    [styles]="styles"
)
declare -A page_rule=(
    [browser]="the browser's facilities sit below React and above the plain logic"
    [hooks]="hooks know the store and the browser's facilities, never a component"
    [components]="components know hooks and everything below them, never a feature folder"
    [sidebar]="a feature knows the components and everything below, never another feature"
    [viewer]="a feature knows the components and everything below, never another feature"
    [voice]="a feature knows the components and everything below, never another feature"
    [review]="a feature knows the components and everything below, never another feature"
    [shell]="the window shell's page side knows only the browser's facilities and below"
    [styles]="styles import nothing of ours"
)
no_react="$plain browser"
src=ui/src
for entry in "$src"/*/; do
    name=$(basename "$entry")
    if [ -z "${page_allowed[$name]+set}" ]; then
        echo "ui/src/$name has no row in the page's table of allowed imports (scripts/check-layers.sh)"
        status=1
    fi
done
while IFS= read -r line; do
    file=${line%%:*}
    rest=${line#*:}
    number=${rest%%:*}
    target=$(sed -E 's/.*from "([^"]+)".*/\1/; s/^import "([^"]+)".*/\1/' <<<"${rest#*:}")
    from=${file%%/*}
    [ "$from" = "$file" ] && continue # a root file: anything
    [ -n "${page_allowed[$from]+set}" ] || continue # reported above: the folder has no row
    if [[ $target == react || $target == react/* || $target == react-dom || $target == react-dom/* ]]; then
        if [[ " $no_react " == *" $from "* ]]; then
            echo "ui/src/$file:$number imports \"$target\": $from sits below the hooks and must not use React"
            status=1
        fi
        continue
    fi
    [[ $target == .* ]] || continue # a package
    to=$(realpath -m --relative-to="$src" "$src/$(dirname "$file")/$target")
    to=${to%%/*}
    if [[ $to == *.* || -f "$src/$to.ts" || -f "$src/$to.tsx" ]]; then
        echo "ui/src/$file:$number imports \"$target\": nothing imports the page's root files"
        status=1
        continue
    fi
    if [[ " ${page_allowed[$from]} " != *" $to "* ]]; then
        rule=${page_rule[$from]:-"the plain logic knows only the plain folders below it"}
        echo "ui/src/$file:$number imports \"$target\": $from may not import $to. Rule: $rule. ($from may import: ${page_allowed[$from]})"
        status=1
    fi
done < <(cd "$src" && grep -rnE --include='*.ts' --include='*.tsx' '^(import|export) .*from "|^import "|^\} from "' . | sed 's|^\./||')

[ $status -eq 0 ] && echo "layers: no include or import runs against the layers, and nothing test-only is in the product"
exit $status
