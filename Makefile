# The two commands of the project: `make demo` and `make test`. Each installs the Debian
# packages that are missing, then configures and builds into build/.
PACKAGES := cmake ninja-build g++ pkg-config \
  qt6-base-dev libxcb1-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libpugixml-dev \
  mdbtools mdbtools-dev unixodbc-dev odbc-mdbtools libarchive-dev libgtest-dev libgmock-dev \
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 \
  p7zip-full zip unzip tinyproxy microsocks attr curl openssl python3 iproute2 \
  nlohmann-json3-dev fonts-ipafont-gothic xauth xvfb valgrind imagemagick
BUILD := build
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

WIN_BUILD := build-win
# The Windows suite runs on the 64-bit build: Wine's 32-bit loader is a 32-bit Linux program,
# and machines without 32-bit Linux programs (this one) cannot start it. Where it runs,
# WIN_TEST_ARCH=i686 tests the program the shops install.
WIN_TEST_ARCH ?= x86_64
WIN_TEST_BUILD := $(if $(filter i686,$(WIN_TEST_ARCH)),$(WIN_BUILD),$(WIN_BUILD)64)
WIN_CONFIGURE = cmake -S . -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-$(1).cmake -DQVU_WINDOWS_DEPS=$(CURDIR)/$(WIN_BUILD)/deps/$(1)

.PHONY: all deps build test demo bench clean windows-deps windows test-windows screenshot \
  windows-pictures screenshot-windows demo-windows
all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)

# The Linux suite, the Windows program's suite under Wine (the 64-bit build, which Wine runs
# here), and the shops' 32-bit program built and packed; each runs even when one before it
# fails, so that one run shows every failure.
test: build
	@status=0; \
	ctest --test-dir $(BUILD) --output-on-failure --timeout 600 -j2 || status=1; \
	$(MAKE) --no-print-directory test-windows || status=1; \
	$(MAKE) --no-print-directory windows || status=1; \
	exit $$status

demo: build
	tools/demo.sh $(BUILD)

bench: build
	bench/run.sh $(BUILD)

# The picture of the window in the README: the demo's candidates, drawn offscreen.
screenshot: build
	tools/demo.sh $(BUILD) --picture docs/window.png

# The Windows program (32-bit): build-win/bin (QueltaVersionUp.exe, 7-ZIP32.DLL) and
# build-win/QueltaVersionUp-windows.zip. The cross compilers, Wine and the libraries built
# from Debian's sources come first.
windows-deps: deps
	tools/windows/deps.sh $(WIN_BUILD) i686 $(WIN_TEST_ARCH)

windows: deps
	tools/windows/deps.sh $(WIN_BUILD) i686
	$(call WIN_CONFIGURE,i686) -B $(WIN_BUILD)
	cmake --build $(WIN_BUILD) -j2 --target windows_zip

# The demo with the Windows program under Wine: the 64-bit build, which Wine runs here (the
# shops' 32-bit program is the same code). The window when there is a display, the terminal
# front end otherwise. The Linux build lends the build machine's tools and the demo's files.
demo-windows: build
	tools/windows/deps.sh $(WIN_BUILD) $(WIN_TEST_ARCH)
	$(call WIN_CONFIGURE,$(WIN_TEST_ARCH)) -B $(WIN_TEST_BUILD)
	cmake --build $(WIN_TEST_BUILD) -j2 --target QueltaVersionUp 7-ZIP32 command_line_recorder
	tools/demo.sh $(BUILD) --windows $(WIN_TEST_BUILD)

# The Windows suite under Wine (the second half of make test).
test-windows: deps
	tools/windows/deps.sh $(WIN_BUILD) $(WIN_TEST_ARCH)
	$(call WIN_CONFIGURE,$(WIN_TEST_ARCH)) -B $(WIN_TEST_BUILD)
	cmake --build $(WIN_TEST_BUILD) -j2
	tools/windows/wine.sh ctest $(WIN_TEST_BUILD) --output-on-failure --timeout 600 -j2

# The Qt window's pictures as the Windows program's resources, after a change to
# ui/QtPictures.cpp (a ui test compares the two).
windows-pictures: build
	$(BUILD)/bin/window-pictures resources/windows

# The pictures of the Windows window in the README: the window's run under Wine and a private
# X server, photographed before and after, cut to the window.
screenshot-windows: deps
	tools/windows/deps.sh $(WIN_BUILD) $(WIN_TEST_ARCH)
	$(call WIN_CONFIGURE,$(WIN_TEST_ARCH)) -B $(WIN_TEST_BUILD)
	cmake --build $(WIN_TEST_BUILD) -j2
	tools/windows/wine.sh ctest $(WIN_TEST_BUILD) --output-on-failure -R '^win32_window_run$$'
	convert $(WIN_TEST_BUILD)/pictures/before.png -trim +repage docs/window-windows.png
	convert $(WIN_TEST_BUILD)/pictures/after.png -trim +repage docs/window-windows-after.png

# The Windows libraries (build-win/deps) stay: they take many minutes to build.
clean:
	rm -rf $(BUILD) $(WIN_BUILD)64
	[ ! -d $(WIN_BUILD) ] || find $(WIN_BUILD) -mindepth 1 -maxdepth 1 ! -name deps -exec rm -rf {} +
