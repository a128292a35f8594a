# Installs what building, running and testing need, when it is missing, and
# configures and builds the project in build/. Sourced from the repository
# root by the scripts beside it, which may name more packages of their own in
# extra_packages first.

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
