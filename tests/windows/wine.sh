# Wine for the Windows tests: sourced, never run.
# Starts Wine on a throw-away prefix in the scratch folder $1, and stops it, and removes the
# folder, when the script ends. One persistent server and the prefix made up front keep each
# run to milliseconds; Wine takes its code page from the locale, pinned so that the expected
# bytes hold. WINEDEBUG=-all also keeps Debian's launcher from saying, on every start, that
# the 32-bit Wine these tests do not use is missing. Nothing is left outside the folder: the
# menu builder, which would add the prefix's menus and file types to the user's desktop
# (~/.config/menus, ~/.local/share), is turned off, and the server's own folder in /tmp is
# removed with the rest.
start_wine() {
    scratch=$1
    export WINEPREFIX=$scratch/prefix WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
    export WINEDLLOVERRIDES=winemenubuilder.exe=d
    # Debian 13's server fails to start (free(): invalid pointer) when TMPDIR is set.
    unset TMPDIR
    # A folder of the user's own for Wine's runtime files: a login without a desktop session
    # has none, and Wine says so on every start.
    export XDG_RUNTIME_DIR=$scratch/runtime
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    trap stop_wine EXIT
    mkdir "$WINEPREFIX"
    wineserver -p
    wine wineboot --init >/dev/null 2>&1
}

# Stops the server, then removes its folder and the scratch folder: it writes the prefix's
# registry as it ends. Debian's Wine names its server's folder /tmp/wine-XXXXXX, at random,
# and keeps that name in the prefix.
stop_wine() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    local server_folder
    server_folder=$(cat "$WINEPREFIX/wineserver" 2>/dev/null || true)
    if [[ $server_folder =~ ^wine-[A-Za-z0-9]+$ ]]; then
        rm -rf "/tmp/$server_folder"
    fi
    rm -rf "$scratch"
}
