#!/usr/bin/env bash
# Builds what greycam.exe links against, for Windows x86-64, from Debian's own packages:
# libpng and OpenCV (core, imgproc's colour conversion and resizing, imgcodecs with PNG, highgui
# with its Win32 UI, videoio with DirectShow) from their source packages, zlib from
# libz-mingw-w64-dev, an import library for OpenCL.dll, the Khronos headers, and GoogleTest from
# libgtest-dev's sources.
#
# The result is cached under ${XDG_CACHE_HOME:-~/.cache}/greycam/, in a folder named after a
# key of the package versions, the toolchain file and this script; a second run finds it and
# prints its path at once. The folder is trusted only once it holds the marker ".complete",
# written last: a failed or interrupted build is removed and redone by the next run.
# Usage: scripts/build-windows-deps.sh   (prints the prefix, and only that, on standard output;
# its progress goes to standard error)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/progress.sh"
toolchain=$root/cmake/mingw-w64-x86_64.cmake
triplet=x86_64-w64-mingw32
jobs=$(nproc)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# apt-get source needs deb-src entries: add them beside the Debian or Ubuntu archive entries
# apt already uses (same URIs, suites, components and key).
ensure_deb_src() {
  if apt-get source --print-uris opencv >/dev/null 2>&1 &&
     apt-get source --print-uris libpng1.6 >/dev/null 2>&1; then
    return
  fi
  local list=/etc/apt/sources.list.d/greycam-deb-src.sources added=
  local tmp
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -qE '^URIs:.*(debian|ubuntu)' "$f" || continue
    [ "$f" = "$list" ] && continue
    # Each stanza that lists "deb" gets a twin of type deb-src.
    awk 'BEGIN{RS=""; ORS="\n\n"} /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /(^|\n)URIs:[^\n]*(debian|ubuntu)/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$tmp"
    added=1
  done
  if [ -z "$added" ] && [ -f /etc/apt/sources.list ]; then
    grep -E '^deb [^#]*(debian|ubuntu)' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$tmp"
    list=/etc/apt/sources.list.d/greycam-deb-src.list
  fi
  [ -s "$tmp" ] || { echo "no Debian or Ubuntu archive entry found for deb-src" >&2; exit 1; }
  "${sudo[@]}" cp "$tmp" "$list"
  "${sudo[@]}" chmod 644 "$list"
  rm -f "$tmp"
  "${sudo[@]}" apt-get update -qq
}

"$root/scripts/install-deps.sh" --windows
ensure_deb_src

source_versions() { apt-cache showsrc "$1" | awk '/^Version:/ {print $2}' | sort -urV; }
# The newest version of a source package that the archive serves (a security mirror may list
# a source it does not carry).
fetch_source() {
  local version
  for version in $(source_versions "$1"); do
    if apt-get source -qq "$1=$version" >"$work/fetch-$1.log" 2>&1; then
      return
    fi
  done
  cat "$work/fetch-$1.log" >&2
  exit 1
}
package_version() { dpkg-query -W -f='${Version}' "$1"; }
key=$( {
  echo "opencv" $(source_versions opencv)
  echo "libpng" $(source_versions libpng1.6)
  echo "zlib $(package_version libz-mingw-w64-dev)"
  echo "gtest $(package_version libgtest-dev)"
  echo "wine $(package_version libwine)"
  echo "headers $(package_version opencl-c-headers) $(package_version opencl-clhpp-headers)"
  "$triplet-g++-posix" --version | head -1
  sha256sum "$toolchain" "$0" | cut -d' ' -f1
} | sha256sum | cut -c1-16)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/greycam
prefix=$cache/win64-deps-$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9 # one build at a time; a run that waited may find the work done
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
rm -rf "$prefix"
scratch=$(mktemp -d "$cache/.building-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# Installed in place (OpenCV's static config names its libraries by absolute path).
stage=$prefix
work=$scratch/work
mkdir -p "$stage/include" "$stage/lib" "$work"
# zlib's static library, not its DLL's import library: greycam.exe is to need no DLL of it.
cross=(-G "Unix Makefiles" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_PREFIX_PATH="$stage"
       -DZLIB_LIBRARY="/usr/$triplet/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$triplet/include")
export GREYCAM_WIN64_PREFIX=$stage

echo "Building the Windows dependencies into $prefix (once; later runs reuse it)" >&2
fetch_sources() { (cd "$work" && fetch_source libpng1.6 && fetch_source opencv); }
stage "Fetching the sources of libpng and OpenCV (apt-get source)" fetch_sources
png_src=$(find "$work" -maxdepth 1 -type d -name 'libpng1.6-*' | head -1)
opencv_src=$(find "$work" -maxdepth 1 -type d -name 'opencv-*' | head -1)

# The Khronos headers, on their own: the whole system include folder would bring glibc's.
cp -r /usr/include/CL "$stage/include/"

# OpenCL.dll's import library, from the exports of Wine's own opencl.dll. It is a delay-import
# library: OpenCL.dll is loaded at the first OpenCL call, so that on a machine without it
# greycam can say so instead of Windows refusing to start it.
wine_opencl=$(dpkg -L libwine | grep '/x86_64-windows/opencl.dll$' | head -1)
(cd "$work" && gendef - "$wine_opencl" >opencl.def 2>/dev/null)
sed -i 's/^LIBRARY .*/LIBRARY "OpenCL.dll"/' "$work/opencl.def"
"$triplet-dlltool" -d "$work/opencl.def" -y "$stage/lib/libOpenCL.a"

# One dependency: configured quietly, built with a line per tenth done (its full log kept, and
# its end shown when it fails), installed into the prefix.
build_dependency() {
  local name=$1 source=$2
  shift 2
  cmake -S "$source" -B "$work/$name" "${cross[@]}" "$@" >"$work/$name-configure.log" 2>&1 ||
    { tail -40 "$work/$name-configure.log" >&2; return 1; }
  cmake --build "$work/$name" -j"$jobs" 2>&1 | tee "$work/$name-build.log" | percent_of "$name" ||
    { tail -40 "$work/$name-build.log" >&2; return 1; }
  cmake --install "$work/$name" >/dev/null
}

stage "Building libpng for Windows" build_dependency libpng "$png_src" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF
stage "Building GoogleTest for Windows" build_dependency googletest /usr/src/googletest \
  -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF

# OpenCV's modules cut to the sources whose objects greycam.exe and the Windows unit tests link
# (read from their link maps; a static library's other objects are never linked, so their code,
# static initialisers included, never runs). imgproc: colour conversion and resizing; its other
# sources (filters, morphology, warps, contours ...) were most of OpenCV's build time. core:
# not the DFT, the solvers, the command-line parser, OpenGL, CUDA and the other stubs (94 of its
# 364 processor-seconds). imgcodecs: PNG and BMP, not the formats switched off below, whose
# sources compile to nothing but their headers (45 processor-seconds). A source in a folder of
# its own is kept. A new call into a cut source fails to link: add its file here.
imgproc_sources="color color_hsv.dispatch color_lab color_rgb.dispatch color_yuv.dispatch
  demosaicing resize resize.sse4_1 resize.avx2 tables"
core_sources="alloc arithm arithm.dispatch array buffer_area channels check convert.dispatch
  convert_scale.dispatch copy count_non_zero.dispatch datastructs glob kmeans lapack logger
  mathfuncs mathfuncs_core.dispatch matmul.dispatch matrix matrix_c matrix_decomp
  matrix_expressions matrix_iterator matrix_operations matrix_sparse matrix_transform
  matrix_wrap merge.dispatch minmax norm out parallel pca persistence persistence_base64_encoding
  persistence_json persistence_types persistence_xml persistence_yml rand softfloat
  split.dispatch stat.dispatch sum.dispatch system tables trace umatrix"
imgcodecs_sources="bitstrm exif grfmt_base grfmt_bmp grfmt_png loadsave utils rgbe" # (rgbe: named in its CMakeLists)
keep_sources() {
  local dir=$opencv_src/modules/$1 kept=" ${2//$'\n'/ } " file
  for file in "$dir"/src/*.cpp; do
    [[ $kept == *" $(basename "$file" .cpp) "* ]] || rm "$file"
  done
  # Each dispatched source is built again per instruction set: only the kept ones.
  awk -v src="$dir/src" '/^ *ocv_add_dispatched_file\(/ {
      name = $0; sub(/^[^(]*\(/, "", name); sub(/[ )].*/, "", name)
      if (system("test -f \"" src "/" name ".dispatch.cpp\"") != 0) next
    } { print }' "$dir/CMakeLists.txt" >"$work/$1.cmake"
  mv "$work/$1.cmake" "$dir/CMakeLists.txt"
}
keep_sources imgproc "$imgproc_sources"
keep_sources core "$core_sources"
keep_sources imgcodecs "$imgcodecs_sources"

# OpenCV, static, with only what greycam uses; every option that would download is off, and the
# download folder is checked to be empty afterwards.
off=()
for w in MSMF IPP ITT OPENCL FFMPEG PROTOBUF ADE JPEG TIFF WEBP OPENJPEG JASPER OPENEXR IMGCODEC_HDR \
         IMGCODEC_SUNRASTER IMGCODEC_PXM IMGCODEC_PFM EIGEN LAPACK QUIRC GSTREAMER VTK GTK QT \
         CUDA OPENMP TBB VA VA_INTEL OBSENSOR 1394 GPHOTO2 LIBREALSENSE OPENGL OPENVX HALIDE ONNX; do
  off+=("-DWITH_$w=OFF")
done
# Its sources for each instruction set built for AVX2 alone, besides the baseline: greycam's
# host side only draws, scales and shows its frames, and the other sets' copies were 53 of the
# build's 814 processor-seconds.
stage "Building OpenCV for Windows (the longest part)" build_dependency opencv "$opencv_src" "${off[@]}" \
  -DCPU_DISPATCH=AVX2 -DBUILD_SHARED_LIBS=OFF -DBUILD_LIST=core,imgproc,imgcodecs,highgui,videoio \
  -DWITH_PNG=ON -DBUILD_PNG=OFF -DBUILD_ZLIB=OFF -DWITH_WIN32UI=ON -DWITH_DSHOW=ON \
  -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_opencv_apps=OFF \
  -DBUILD_DOCS=OFF -DBUILD_JAVA=OFF -DBUILD_opencv_python3=OFF -DBUILD_opencv_python2=OFF \
  -DOPENCV_GENERATE_PKGCONFIG=OFF -DBUILD_WITH_STATIC_CRT=OFF \
  -DOPENCV_DOWNLOAD_PATH="$work/downloads" \
  -DPNG_LIBRARY="$stage/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$stage/include"
downloaded=$(find "$work/downloads" -type f ! -name .gitignore 2>/dev/null)
if [ -n "$downloaded" ]; then
  echo "the OpenCV build tried to download: $downloaded" >&2
  exit 1
fi

touch "$prefix/.complete"
# Builds under other keys are stale now.
find "$cache" -mindepth 1 -maxdepth 1 -name 'win64-deps-*' ! -path "$prefix" -exec rm -rf {} +
echo "$prefix"
