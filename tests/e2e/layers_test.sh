#!/bin/sh
# The layers as the build enforces them. A layer's include folders let it
# include what it links and nothing above it, and the numerics, the report and
# the plot see no system header of signals, threads, the terminal or SDL,
# directly or through another header. Each layer's files are compiled with
# the include folders of that layer and the layers below it alone, as the
# table here has them; the link of each layer with the layers below alone is
# the links_* programs' (tests/layers).
# Usage: layers_test.sh COMPILER SOURCE_DIR LAYERS_DIR
set -u
cxx=$1 src=$2 layers=$3
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The include folders of the given layers, as the build gives them (each
# layer's own folder of links under LAYERS_DIR).
folders() {
    for layer in "$@"; do printf -- '-I%s/%s ' "$layers" "$layer"; done
}
# Each layer with the layers below it, from the bottom up.
number="number"
codec="codec"
platform="platform"
unit="number platform unit"
math="$unit math"
core="$math core"
report="$core report"
plot="$core plot"
screens="$unit codec screens"
run="$core report plot main"
program="$run codec screens"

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
check_include can "$core" unit/unit.hpp
check_include can "$number" number/unit_fault.hpp
check_include cannot "$core" report/report.hpp
check_include cannot "$core" screens/tty.hpp
check_include cannot "$core" main/run.hpp
check_include cannot "$number" unit/unit.hpp
check_include cannot "$number" platform/backend.hpp
check_include cannot "$platform" unit/unit.hpp
check_include cannot "$platform" number/float80.hpp
check_include cannot "$codec" platform/backend.hpp
check_include cannot "$unit" math/ext_math.hpp
check_include cannot "$unit" codec/keys.hpp
check_include cannot "$report" plot/plot.hpp
check_include cannot "$plot" screens/window.hpp
check_include cannot "$screens" main/run.hpp
check_include cannot "$screens" core/fit.hpp

# The system headers the screens build with (SDL2, libchafa).
system_headers=$(pkg-config --cflags-only-I sdl2 chafa)

# "LAYER FILES...": each file compiles with its layer's include folders alone.
check_files() {
    name=$1
    shift
    eval dirs=\$$name
    extra=
    case $name in screens | program) extra=$system_headers ;; esac
    for f in "$@"; do
        variant=
        case $f in *_soft.cpp) variant=-DLSQFIT_SOFT_EXTREAL=1 ;; esac
        # Tables made at build time (the plot's font) sit beside the layers.
        if ! "$cxx" -std=c++20 -H -fsyntax-only $(folders $dirs) -I"$layers/../generated" $extra $variant "$f" \
            2>"$work/headers"; then
            echo "FAIL: $f does not build with the include folders of [$dirs]:"
            grep -v '^\.' "$work/headers" | head -5
            status=1
        fi
        case $name in number | math | core | report | plot) ;; *) continue ;; esac
        seen=$(grep -E '^\.+ .*/(signal|ucontext|termios|pthread)\.h$|^\.+ .*SDL' "$work/headers" | head -3)
        if [ -n "$seen" ]; then
            echo "FAIL: $f sees a system header of the platform:"
            echo "$seen"
            status=1
        fi
    done
}
for layer in number codec platform unit math core report plot screens; do
    check_files $layer "$src/src/$layer"/*.cpp
done
# The main folder: the run sequence (lsqfit_run), and the program over it all.
for f in "$src/src/main"/*.cpp; do
    case ${f##*/} in run.cpp | coefficients.cpp) check_files run "$f" ;; *) check_files program "$f" ;; esac
done
[ $status -eq 0 ] && echo "layers: includes point down; the numerics see no platform header"
exit $status
