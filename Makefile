# The two commands of the README:
#   make run   builds everything and starts Loomdeck
#   make test  builds everything and runs every test
#   make fuzz  runs each fuzz harness for FUZZ_SECONDS seconds (default 60)
# Both install what the machine lacks first (scripts/install-deps.sh).
#   make install  puts Loomdeck under PREFIX (default /usr/local; DESTDIR works)
#   make deb      builds the Debian packages (tessaloom, and tessaloom-server
#                 for machines reached over ssh) in build/packages/

BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: deps build build-asan run serve install deb test fuzz test-core test-asan test-ui test-e2e test-desktop bench clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSALOOM_SANITIZE=ON -DTESSALOOM_DESKTOP=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target core_tests

run: build
	./$(BUILD)/tessaloom

serve: build
	./$(BUILD)/tessaloom --serve

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

deb: build
	cd $(BUILD) && cpack --config CPackConfig.cmake

test: build build-asan
	bash scripts/run-tests.sh

fuzz: deps
	bash scripts/run-fuzz.sh

bench: build
	bash bench/run-all.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
