# Installs what building, running and testing need, when it is missing, and
# configures and builds the project in build/; defines with_display and
# build_sanitized for the scripts beside it, which source it from the
# repository root and may name more packages of their own in extra_packages
# first.

set -eu

packages="build-essential cmake libirrlicht-dev libgl-dev libgl1-mesa-dri libx11-dev
  libgtest-dev libbenchmark-dev xvfb xauth xdotool x11-utils gnuplot-nox
  ${extra_packages:-}"

missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $package"
done

if [ -n "$missing" ]; then
  echo "Installing:$missing"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  # shellcheck disable=SC2086 # one word a package
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)"

# Runs a command that needs a display: as it is when one is set, otherwise
# under Xvfb. -noreset: otherwise Xvfb restarts whenever one program closes
# its window, and the next one to connect during the restart finds no display.
with_display() {
  if [ -n "${DISPLAY:-}" ]; then
    "$@"
  else
    xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$@"
  fi
}

# Configures build-asan/ with the compiler's AddressSanitizer and
# UndefinedBehaviorSanitizer, every undefined behaviour fatal, the benchmark
# left out, and builds the targets named, or all.
build_sanitized() {
  sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMPOSTER_BUILD_BENCHMARK=OFF \
    -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_EXE_LINKER_FLAGS="$sanitizers"
  if [ $# -gt 0 ]; then
    cmake --build build-asan --parallel "$(nproc)" --target "$@"
  else
    cmake --build build-asan --parallel "$(nproc)"
  fi
}
