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
# settings also write through workspace's durable file); commands join the
# bridge to the domains; at the top, beside main.cc, the window shell
# (desktop) and the command line (ctl) use what they need below them, and
# only main.cc knows them. The test support (testing) serves the tests of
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
    [app]="base app"
    [commands]="base bridge sessions workspace agents agent_hooks keys voice commands"
    [desktop]="base app bridge keys voice commands desktop"
    [ctl]="base app bridge agent_hooks commands ctl"
    [main.cc]="base app bridge sessions workspace agents agent_hooks keys voice commands desktop ctl"
    [testing]="base app bridge sessions workspace agents agent_hooks keys voice commands testing"
)
declare -A core_rule=(
    [base]="base is the bottom layer and knows nothing else of the core"
    [bridge]="the bridge is transport: it knows base, never a domain nor what a command does"
    [sessions]="a domain knows base and itself only"
    [workspace]="a domain knows base and itself only"
    [agents]="a domain knows base and itself only"
    [agent_hooks]="a domain knows base and itself only (and workspace's durable file)"
    [keys]="a domain knows base and itself only"
    [voice]="a domain knows base and itself only"
    [app]="the program's options know base and themselves only"
    [commands]="commands join the bridge to the domains; they never know the top (desktop, ctl, main.cc)"
    [desktop]="the window shell knows only the layers it serves; never the command line, the terminals or the stores"
    [ctl]="the command line is a client of the bridge; it never knows the window, the terminals or the stores"
    [main.cc]="main.cc builds the product; it never includes the tests' support"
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
# The product is the library tessaloom_core and the executable tessaloom
# (with everything they link). Test-only: the tests' support (core/testing),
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
for product in tessaloom_core tessaloom; do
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
# (The page's table and its loop go here, in the same shape as the core's.)
# ---------------------------------------------------------------------------

[ $status -eq 0 ] && echo "layers: no include runs against the layers, and nothing test-only is in the product"
exit $status
