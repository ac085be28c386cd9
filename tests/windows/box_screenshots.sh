#!/usr/bin/env bash
# Shows the Explorer program's boxes on a virtual display, as a user would see them, and keeps
# a screenshot of each in OUT_DIR: Xvfb, and Wine's own desktop in it, which draws the windows'
# title bars; the box comes in front of Notepad, open before it. Then four files copied
# together and pasted into Notepad; and the way back, as a user takes it: three files copied,
# pasted into Notepad, re-indented there, copied back from it and pasted as files into an empty
# folder (the three compared with the originals), then each box of "Coller le fichier ici".
# Run on demand, to look at the boxes; it is no test. Needs the Debian packages xvfb,
# imagemagick and xdotool besides the tests'.
# Usage: box_screenshots.sh WINDOWS_BUILD_DIR OUT_DIR
set -euo pipefail
build=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
. "$(dirname "$0")/wine.sh"
start_wine "$(mktemp -d)"

# The first display number free.
display=90
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; stop_wine' EXIT
export DISPLAY=:$display
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }
program=$(windows_path "$build/Plomtrix-explorer.exe")
desktop() { wine explorer /desktop=Plomtrix,1200x720 "$@"; }

# Waits until the screen has changed from what the file $1 shows and holds still, then keeps it
# in the file $2.
screen_settles() {
    local before after
    for _ in $(seq 120); do
        sleep 0.5
        import -window root "$scratch/now.png"
        cmp -s "$scratch/now.png" "$1" && continue
        before=$(md5sum < "$scratch/now.png")
        sleep 1
        import -window root "$scratch/now.png"
        after=$(md5sum < "$scratch/now.png")
        [ "$before" = "$after" ] && { cp "$scratch/now.png" "$2"; return; }
    done
    echo "the screen never settled for $2"
    exit 1
}

# Notepad, in front, as the user's other window; then the screen as it is with it alone.
desktop notepad >/dev/null 2>&1 &
notepad=$!
sleep 1
import -window root "$scratch/blank.png"
screen_settles "$scratch/blank.png" "$scratch/notepad.png"

# Shows the box of the Explorer program run with the arguments after $1, keeps it in
# $out/$1.png, and closes it with Enter.
shot() {
    local name=$1
    shift
    import -window root "$scratch/before.png"
    desktop "$program" "$@" >/dev/null 2>&1 &
    local shown=$!
    screen_settles "$scratch/before.png" "$out/$name.png"
    xdotool key Return
    wait "$shown" || true
    echo "$out/$name.png"
}

files=$scratch/files
mkdir -p "$files/un dossier" "$files/projet"
head -c 5000 /dev/urandom > "$files/icon2.bin"
printf 'une sortie plus ancienne' > "$files/tolpurk_icon2.bin.txt"
wine cmd /c attrib +r "$(windows_path "$files/tolpurk_icon2.bin.txt")"
head -c 3000 /dev/urandom > "$files/icon.ico"
(cd "$files" && wine "$build/Plomtrix.exe" icon.ico)
printf 'code_binaire_texte est une cha\356ne=...\r\n"4G"\r\n\r\n' > "$files/tolpurk_casse.bin.txt"
head -c $(((5 << 20) + 1)) /dev/urandom > "$files/vidéo.mp4"
for name in logo.png données.bin "l'été 2024.ico"; do head -c 300 /dev/urandom > "$files/projet/$name"; done
long=$(printf 'très long nom %.0s' $(seq 16)).bin

shot 01-usage
shot 02-convertir-sortie-en-lecture-seule "$(windows_path "$files/icon2.bin")"
shot 03-convertir-un-dossier "$(windows_path "$files/un dossier")"
shot 04-convertir-plusieurs "$(windows_path "$files/projet/logo.png")" "$(windows_path "$files/icon2.bin")" \
    "$(windows_path "$files/absent.bin")" "$(windows_path "$files/projet/données.bin")"
shot 05-decoder-original-encore-la /decoder "$(windows_path "$files/tolpurk_icon.ico.txt")"
shot 06-decoder-texte-abime /decoder "$(windows_path "$files/tolpurk_casse.bin.txt")"
shot 07-copier-trop-grand /copier "$(windows_path "$files/vidéo.mp4")"
shot 08-copier-quatre-dont-deux-echecs /copier "$(windows_path "$files/projet/logo.png")" \
    "$(windows_path "$files/vidéo.mp4")" "$(windows_path "$files/absent.bin")" "$(windows_path "$files/projet/données.bin")"
missing=()
for n in $(seq 12); do missing+=("$(windows_path "$files/absent $n.bin")"); done
shot 09-convertir-douze-absents "${missing[@]}"
shot 10-nom-tres-long "$(windows_path "$files/$long")"

# Four small files copied together, then pasted into Notepad, its start shown.
mkdir "$files/coller"
for name in logo.png données.bin "l'été 2024.ico" Icône.ico; do head -c 45 /dev/urandom > "$files/coller/$name"; done
wine "$program" /copier "$(windows_path "$files/coller/logo.png")" "$(windows_path "$files/coller/données.bin")" \
    "$(windows_path "$files/coller/l'été 2024.ico")" "$(windows_path "$files/coller/Icône.ico")"
xdotool key ctrl+v
sleep 1
xdotool key ctrl+Home
screen_settles "$scratch/notepad.png" "$out/11-quatre-declarations-collees-dans-notepad.png"
echo "$out/11-quatre-declarations-collees-dans-notepad.png"

# The way back: three files copied, pasted into Notepad in place of what it held, each line
# indented with a tab there, the whole text copied back from Notepad, then pasted as files.
mkdir "$files/aller" "$files/retour"
head -c 3000 /dev/urandom > "$files/aller/icône.ico"
head -c 41 /dev/urandom > "$files/aller/données de l'été.bin"
head -c 20 /dev/urandom > "$files/aller/vingt.bin"
wine "$program" /copier "$(windows_path "$files/aller/icône.ico")" "$(windows_path "$files/aller/données de l'été.bin")" \
    "$(windows_path "$files/aller/vingt.bin")"
import -window root "$scratch/before.png"
xdotool key ctrl+a Delete ctrl+v
sleep 1
xdotool key ctrl+Home
x86_64-w64-mingw32-g++ -O2 -municode -static -o "$scratch/helper.exe" "$(dirname "$0")/windows_explorer_helper.cpp"
helper() { wine "$scratch/helper.exe" "$@" | tr -d '\r'; }
helper clipboard-save "$(windows_path "$scratch/copied.txt")"
lines=$(wc -l < "$scratch/copied.txt")
for _ in $(seq "$lines"); do xdotool key Home Tab Down; done
xdotool key ctrl+Home
screen_settles "$scratch/before.png" "$out/12-retour-reindente-dans-notepad.png"
echo "$out/12-retour-reindente-dans-notepad.png"
import -window root "$scratch/before.png"
xdotool key ctrl+a ctrl+c
screen_settles "$scratch/before.png" "$out/13-retour-copie-depuis-notepad.png"
echo "$out/13-retour-copie-depuis-notepad.png"
helper clipboard-save "$(windows_path "$scratch/copied back.txt")"
# Pasted as files: no box when every one is written.
wine "$program" /coller "$(windows_path "$files/retour")"
for file in "$files/aller"/*; do
    cmp "$file" "$files/retour/$(basename "$file")"
done
echo "the way back: $(ls "$files/retour" | wc -l) files, each identical to its original; $(grep -c $'^\t' "$scratch/copied back.txt") of $(wc -l < "$scratch/copied back.txt") lines copied back from Notepad indented"

# Each box of "Coller le fichier ici": the same names again, the same name twice, a text it
# cannot read, names that are no file of the folder; nothing on the clipboard, no declaration.
# The declaration of the file $1 of $files under the variable $2, in UTF-8.
declaration() {
    mkdir "$scratch/named"
    cp "$files/$1" "$scratch/named/"
    (cd "$scratch/named" && wine "$build/Plomtrix.exe" "$1")
    iconv -f CP1252 -t UTF-8 "$scratch/named/tolpurk_$1.txt" | sed "1s/^code_binaire_texte /$2 /"
    rm -r "$scratch/named"
}
{
    printf '// Plomtrix : fichier "vingt.bin"\r\n'; declaration icon.ico vingt_bin
    printf '// Plomtrix : fichier "logo.png"\r\n'; declaration icon.ico logo_png | sed '2s/,/;/'
    printf '// Plomtrix : fichier "nouveau.bin"\r\n'; declaration icon.ico nouveau_bin
    printf '// Plomtrix : fichier "NOUVEAU.bin"\r\n'; declaration icon.ico nouveau_bin_2
} > "$scratch/several.txt"
helper clipboard-set-text "$(windows_path "$scratch/several.txt")"
shot 14-coller-deja-la-illisible-deux-fois /coller "$(windows_path "$files/retour")"
{ printf '// Plomtrix : fichier "..\\Windows\\évasion.dll"\r\n'; declaration icon.ico evasion_dll; } > "$scratch/escape.txt"
helper clipboard-set-text "$(windows_path "$scratch/escape.txt")"
shot 15-coller-nom-qui-sort-du-dossier /coller "$(windows_path "$files/retour")"
{ printf '// Plomtrix : fichier "CON.ico"\r\n'; declaration icon.ico con_ico; } > "$scratch/device.txt"
helper clipboard-set-text "$(windows_path "$scratch/device.txt")"
shot 16-coller-nom-de-peripherique /coller "$(windows_path "$files/retour")"
helper clipboard-clear
shot 17-coller-presse-papiers-vide /coller "$(windows_path "$files/retour")"
helper clipboard-set 'Bonjour, voici le texte copié.'
shot 18-coller-aucune-declaration /coller "$(windows_path "$files/retour")"
shot 19-coller-dossier-absent /coller "$(windows_path "$files/absent")"
kill "$notepad" 2>/dev/null || true
