# Sourced: sets clang_format to the pinned clang-format, installing it when it is missing.
clang_format_major=14
clang_format=clang-format-$clang_format_major
if ! command -v "$clang_format" >/dev/null; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "$clang_format"
fi
