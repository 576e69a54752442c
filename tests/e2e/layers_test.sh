#!/bin/sh
# The layers as the build enforces them. A layer's include folders let it
# include what it links and nothing above it, and the numerics, the report,
# the encoders and the plot see no system header of signals, threads, the
# terminal or SDL, directly or through another header.
# Usage: layers_test.sh COMPILER SOURCE_DIR LAYERS_DIR
set -u
cxx=$1 src=$2 layers=$3
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The include folders of a layer and of the layers it links, as the build
# gives them (each layer's own folder of links under LAYERS_DIR).
folders() {
    for layer in "$@"; do printf -- '-I%s/%s ' "$layers" "$layer"; done
}
core="number platform math core"
report="$core report"
image="number platform image"
plot="$core image plot"

# "can|cannot LAYERS HEADER": whether a file of the layer compiles with it.
check_include() {
    expect=$1 dirs=$2 header=$3
    printf '#include "%s"\n' "$header" >"$work/probe.cpp"
    if "$cxx" -std=c++20 -fsyntax-only $(folders $dirs) "$work/probe.cpp" 2>/dev/null; then got=can; else got=cannot; fi
    if [ "$got" != "$expect" ]; then
        echo "FAIL: a file of [$dirs] $got include $header"
        status=1
    fi
}
check_include can "$core" core/fit.hpp
check_include can "$core" platform/unit.hpp
check_include cannot "$core" report/report.hpp
check_include cannot "$core" screens/tty.hpp
check_include cannot "$core" main/run.hpp
check_include cannot "number" platform/unit.hpp
check_include cannot "number platform" math/ext_math.hpp
check_include cannot "number platform" codec/keys.hpp
check_include cannot "$report" plot/plot.hpp
check_include cannot "$plot" screens/window.hpp
check_include can "$plot" image/png.hpp
check_include cannot "$image" plot/plot.hpp
check_include cannot "$image" screens/picture.hpp
check_include cannot "$image" core/fit.hpp

for dir in number math core report image plot; do
    case $dir in report) dirs=$report ;; image) dirs=$image ;; plot) dirs=$plot ;; *) dirs=$core ;; esac
    for f in "$src/src/$dir"/*.cpp; do
        # Tables made at build time (the plot's font) sit beside the layers.
        if ! "$cxx" -std=c++20 -H -fsyntax-only $(folders $dirs) -I"$layers/../generated" "$f" 2>"$work/headers"; then
            echo "FAIL: $f does not build with the include folders of its layer:"
            grep -v '^\.' "$work/headers" | head -5
            status=1
        fi
        seen=$(grep -E '^\.+ .*/(signal|ucontext|termios|pthread)\.h$|^\.+ .*SDL' "$work/headers" | head -3)
        if [ -n "$seen" ]; then
            echo "FAIL: $f sees a system header of the platform:"
            echo "$seen"
            status=1
        fi
    done
done
[ $status -eq 0 ] && echo "layers: includes point down; the numerics see no platform header"
exit $status
