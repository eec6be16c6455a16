#!/usr/bin/env bash
# Builds the Debian packages twice, from copies of the sources in two folders of different
# names, and checks that both builds give the same bytes; checks them with lintian (no errors
# allowed), unpacks the main package alone into a temporary folder, validates its desktop entry
# and AppStream metadata, asks the unpacked program for its help and version with no display,
# and starts it offscreen on a temporary SQLite file named on its command line, reading the
# desktop entry it names and Calculate's results back through tests/probe: it must run without
# the drivers' packages, and load none of the driver modules nor their client libraries. Then,
# for each driver module its folder's driver.txt declares: an alias naming the driver must name
# its package while the package is missing; unpacked beside the program, the package must
# bring the driver and its client library to such an alias. Installs what it needs first (with
# apt-get, through sudo when not root). Called by .ci/run.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/tools/drivers.sh"
packages=(
    dpkg-dev debhelper lintian desktop-file-utils appstream
    g++ cmake pkg-config qt6-base-dev libinih-dev qt6-qpa-plugins sqlite3 git
)
mapfile -t -O "${#packages[@]}" packages < <(driver_values build-packages)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d /tmp/countrysum-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Builds the packages from a copy of the sources in the folder given; they land beside it.
build_in() {
    mkdir -p "$1"
    (cd "$top" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 tar -cf - --no-recursion --) | tar -xf - -C "$1"
    (cd "$1" && dpkg-buildpackage -us -uc -b >"$1.log" 2>&1) || { tail -n 50 "$1.log"; return 1; }
}

echo "== Building the package, twice, in folders of different names and lengths"
other="$work/another/folder-with-a-longer-name"
build_in "$work/src" &
first=$!
build_in "$other/src" &
second=$!
wait "$first"
wait "$second"
echo "== The two builds give the same bytes"
(cd "$work" && ls ./*.deb) >"$work/debs"
(cd "$other" && ls ./*.deb) | cmp - "$work/debs" || { echo "the two builds give other packages" >&2; exit 1; }
while read -r d; do
    cmp "$work/$d" "$other/$d" || { echo "$d differs between the two builds" >&2; exit 1; }
    echo "$d: identical"
done <"$work/debs"
deb=$(ls "$work"/countrysum_*.deb)
# The drivers built as modules, a line each: the DRIVER word, its package, its module's file,
# its client library (a pattern of the libraries' file names), and the alias's lines that name
# a server where nothing listens.
drivers name package module libraries unreachable | awk -F '\t' '$2 != ""' >"$work/drivers"
driver_debs=()
while IFS=$'\t' read -r name package module libraries unreachable; do
    driver_debs+=("$(ls "$work/${package}"_*.deb)")
    if dpkg-deb -f "$deb" Depends Recommends | grep -qE "$libraries"; then
        echo "the main package needs the client library of $name" >&2
        exit 1
    fi
done <"$work/drivers"
for d in "$deb" "${driver_debs[@]}"; do
    dpkg-deb --info "$d" | sed -n '/Package:/,$p'
done

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" "${driver_debs[@]}"

echo "== Unpacking"
root="$work/root"
dpkg-deb -x "$deb" "$root"
(cd "$root" && find . -type f | sort)
id=$(basename "$root"/usr/share/applications/*.desktop .desktop)
desktop-file-validate "$root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$id.metainfo.xml"
for icon in 48x48/apps/$id.png 64x64/apps/$id.png 128x128/apps/$id.png scalable/apps/$id.svg; do
    [ -f "$root/usr/share/icons/hicolor/$icon" ] || { echo "missing icon $icon" >&2; exit 1; }
done

echo "== Running the unpacked program, without the drivers' packages"
cmake -S "$top/tests/probe" -B "$work/probe" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/probe" >/dev/null
home="$work/home"
mkdir -p "$home/config" "$home/data" "$home/runtime"
chmod 700 "$home/runtime"
sqlite3 "$home/countries.sqlite" <"$top/data/country.sql"
sqlite3 "$home/countries.sqlite" <<'SQL'
INSERT INTO country VALUES ('Albania', 'Tirana', 28748, 2866376);
INSERT INTO country VALUES ('Chile', 'Santiago', 756102, 18729160);
INSERT INTO country VALUES ('Zimbabwe', 'Harare', 390580, 14439018);
SQL
# Help and version need no display at all.
version=$(env -i PATH="$PATH" "$root/usr/bin/countrysum" --version)
echo "$version"
help=$(env -i PATH="$PATH" "$root/usr/bin/countrysum" --help)
grep -q -- '--help-all' <<<"$help" || { echo "--help does not list --help-all" >&2; exit 1; }
# Runs the unpacked program in the temporary home through the probe, with the arguments given;
# the libraries it loads are listed in $work/loaded.
probe() {
    env -i PATH="$PATH" HOME="$home" QT_QPA_PLATFORM=offscreen \
        XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
        LD_PRELOAD="$work/probe/libcountrysum_probe.so" LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" \
        timeout 60 "$root/usr/bin/countrysum" "$@"
    cat "$work"/ld.* >"$work/loaded"
    rm -f "$work"/ld.*
}
results=$(probe "$home/countries.sqlite")
echo "$results"
while IFS=$'\t' read -r name package module libraries unreachable; do
    if grep -qE "$libraries|/drivers/${module//./\\.}" "$work/loaded"; then
        echo "the program loaded the $name driver or its client library on a SQLite file" >&2
        exit 1
    fi
done <"$work/drivers"
expected="desktop: $id
LabelNoLines: 3
DBTextSumArea: 1175430
DBTextSumPopulation: 36034554
LabelArea: 1175430
LabelPopulation: 36034554"
actual=$(grep -E '^(desktop|LabelNoLines|DBTextSum|LabelArea|LabelPopulation)' <<<"$results")
if [ "$actual" != "$expected" ]; then
    echo "The desktop entry named or Calculate's results differ; expected:" >&2
    echo "$expected" >&2
    exit 1
fi
if [ -e "$home/data/countrysum" ]; then
    echo "the default database was made although a file was given" >&2
    exit 1
fi

mkdir -p "$home/config/countrysum"
while IFS=$'\t' read -r name package module libraries unreachable; do
    # An alias naming the driver, and a server on loopback where nothing listens.
    printf '[DBDEMOS]\nDRIVER = %s\n%s\n' "$name" "${unreachable//, /$'\n'}" \
        >"$home/config/countrysum/aliases.ini"
    echo "== An alias naming $name, without the package $package"
    results=$(probe || true)
    echo "$results"
    if ! grep -qF "| The database driver for $name is not installed | Install the package $package" <<<"$results"; then
        echo "an alias naming $name without its package does not name the package" >&2
        exit 1
    fi

    echo "== The same alias with the package $package"
    dpkg-deb -x "$(ls "$work/${package}"_*.deb)" "$root"
    (cd "$root" && find . -path '*/drivers/*' -type f | sort)
    results=$(probe || true)
    echo "$results"
    if ! grep -q '^box: .*| Cannot open the database |' <<<"$results" || ! grep -qE "$libraries" "$work/loaded"; then
        echo "an alias naming $name did not reach its client library through $package" >&2
        exit 1
    fi
    # The next driver's check starts without this one's package.
    rm "$root/usr/lib/"*/countrysum/drivers/"$module"
done <"$work/drivers"
echo "package check passed"
