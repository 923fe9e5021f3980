#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: packages already present are left alone. Run as root (or through sudo).
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # the sanitizer build's linker (CMakeLists.txt)
  lld
  # the layout check of changed lines (scripts/check-format.sh)
  clang-format
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the process log benchmark's anchor (an asynchronous logger of the field); never linked by the product
  libspdlog-dev
  # libraries the code links
  libcereal-dev
  libboost-dev libboost-system-dev libboost-thread-dev libboost-filesystem-dev
  libboost-date-time-dev libboost-iostreams-dev libboost-serialization-dev
  libssl-dev zlib1g-dev libzstd-dev
  libavcodec-dev libavformat-dev libavutil-dev libavfilter-dev libswresample-dev libswscale-dev
  libcpprest-dev libtinyxml-dev libinih-dev libjsoncpp-dev
  # the document viewer add-on's fake PDF wrapper renders with poppler; its tests
  # check it against poppler's tools, encrypt with qpdf and make PDFs with gs
  libpoppler-cpp-dev poppler-utils qpdf ghostscript
  libpng-dev libjpeg-dev libstb-dev
  libsonic-dev
  # the live-stream plug-in's test host draws with GLES2 on Mesa's EGL
  # (surfaceless, llvmpipe: no display and no GPU); the plug-in takes GL's
  # constants from libgles-dev's headers
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libharfbuzz-dev libfreetype-dev libfontconfig-dev libicu-dev
  # the NN framework: stack symbols and lines (libdw), its pool's task queue
  libdw-dev libconcurrentqueue-dev
  # the OpenCL error names the NN framework's tests compare with (CL/cl.h)
  opencl-c-headers
  # reference tools the tests call
  ffmpeg qrencode zint dmtx-utils zbar-tools imagemagick libharfbuzz-bin fonts-dejavu-core
  # xmllint: a second reader of the media SDK's XML descriptions
  libxml2-utils
  python3 python3-cryptography python3-zstandard python3-pil python3-numpy openssl
  # the scene add-on's rotation and curve references (Rotation, Slerp, CubicHermiteSpline)
  python3-scipy
)

# One query for the whole list: each dpkg-query start reads the package
# database anew, which took seconds apiece on a loaded machine.
missing=()
declare -A installed=()
while read -r name state; do
  [ "$state" = "installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

# Node add-ons build against the installed node's own headers and are tested
# under that node (cmake/VantelNodeAddon.cmake). A machine with `node` and its
# headers (<prefix>/include/node beside the program, or /usr/include/node)
# keeps them, whatever their release; where either is missing, Debian's nodejs
# and libnode-dev come in, and nothing else.
node_headers_present() {
  local program prefix
  program=$(command -v node 2>/dev/null) || return 1
  prefix=$(dirname "$(dirname "$(readlink -f "$program")")")
  # node.h for the V8-level add-ons, node_api.h for the Node-API ones.
  { [ -f "$prefix/include/node/node.h" ] && [ -f "$prefix/include/node/node_api.h" ]; } ||
    { [ -f /usr/include/node/node.h ] && [ -f /usr/include/node/node_api.h ]; }
}
if ! node_headers_present; then
  for p in nodejs libnode-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present, and node with its headers"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: installed ${missing[*]}"
