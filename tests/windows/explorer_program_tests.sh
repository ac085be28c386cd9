# The Explorer program's tests under Wine: sourced by windows_installer_test.sh once the
# package is installed, never run. `explorer_program_tests` runs them on the installed programs,
# as each right-click entry's command would: "Convertir" writes the converter's bytes beside
# each file; "Copier" puts on the clipboard the characters of the file the console program
# writes (read back by a Windows program) and writes nothing; several files, each under a
# variable of its own made from its file's name and a comment line naming the file, paste
# together into one source, in Windows-1252 too, and each is decoded back by its name; in
# every order of good, missing and too-big files; "Décoder" gives the bytes back beside the
# text and never over a file. "Coller le fichier ici" writes the file of each declaration an
# editor put on the clipboard into a folder, byte for byte: the round trip from Copier through
# an editor and back, every form an editor gives the text, and each refusal. Several files at
# once, on one command line or started one per file as Explorer does, never stop one another. For each way a file can fail, the one box, as
# the program writes it for tests in the report file: its title and icon, what was done, then
# the cause in words and the next step. With no file, how to use it. Last, the three programs'
# manifests: the Explorer program's asks for the common controls 6 and each monitor's scaling.
# Uses the installer test's $scratch, $folder (where the programs are installed), $source,
# $linux_program, fail, windows_path and helper (the user's eyes and hands on the clipboard and
# Explorer).

# Each cause's words and next step, as the box gives them for the file $1 (and the other name
# or detail $2), the program's promise to its users.
missing() { printf '%s : introuvable ; il a été déplacé, renommé ou supprimé.\nActualisez le dossier (F5), puis choisissez de nouveau le fichier.' "$1"; }
a_folder() { printf "%s : c'est un dossier, pas un fichier.\nOuvrez-le et choisissez les fichiers qu'il contient." "$1"; }
a_device() { printf '%s : Windows réserve ce nom à un périphérique (CON, NUL, COM1…).\nRenommez le fichier, puis recommencez.' "$1"; }
denied() { printf '%s : Windows vous en refuse la lecture.\nDemandez le droit de le lire (Propriétés > Sécurité), ou travaillez sur une copie.' "$1"; }
locked() { printf "%s : un autre programme l'a ouvert et en interdit la lecture.\nFermez-le dans ce programme, puis recommencez." "$1"; }
read_only() { printf "%s : %s, écrit par une conversion précédente, est en lecture seule ; Plomtrix ne le remplace pas.\nDécochez « Lecture seule » dans les propriétés de %s (sous gestion de versions, extrayez-le d'abord) ou supprimez-le, puis recommencez." "$1" "$2" "$2"; }
in_the_way() { printf '%s : un dossier nommé %s occupe la place de sa déclaration.\nRenommez ou déplacez ce dossier, puis recommencez.' "$1" "$2"; }
folder_refuses() { printf "%s : Windows refuse qu'un fichier soit créé dans son dossier.\nCopiez-le dans un dossier à vous, Documents par exemple, et recommencez là." "$1"; }
output_held() { printf '%s : %s, écrit par une conversion précédente, est ouvert dans un autre programme, qui empêche de le remplacer.\nFermez %s dans ce programme, puis recommencez.' "$1" "$2" "$2"; }
original_there() { printf '%s : %s existe déjà à côté de lui, et Plomtrix ne remplace jamais un fichier en décodant.\nDéplacez ou renommez %s, puis recommencez.' "$1" "$2" "$2"; }
refused() { printf "%s : ce texte n'est plus la déclaration que Plomtrix a écrite (%s).\nCorrigez-le à cet endroit, ou convertissez de nouveau le fichier d'origine." "$1" "$2"; }
no_origin() { printf '%s : son nom ne dit pas de quel fichier il vient ; « Décoder » attend un texte nommé tolpurk_<fichier>.txt.\nRenommez-le ainsi, ou décodez-le dans une console avec Plomtrix-decode, qui vous laisse choisir le nom.' "$1"; }
too_big() { printf '%s : trop grand pour le presse-papiers, qui en prend 5 Mo au plus.\nConvertissez-le plutôt (« Convertir avec Plomtrix ») : sa déclaration ira dans un fichier, sans limite.' "$1"; }
too_big_together() { printf '%s : avec les fichiers copiés avant lui, le presse-papiers dépasserait 5 Mo.\nCopiez-le à part, ou convertissez-le (« Convertir avec Plomtrix »).' "$1"; }
clipboard_busy() { printf 'Le presse-papiers est resté occupé par un autre programme.\nRéessayez dans un instant.'; }
# Pasting's, $1 being the folder or the name of a declaration's file.
no_text_copied() { printf 'Le presse-papiers ne contient pas de texte.\nDans votre éditeur, sélectionnez la déclaration et copiez-la (Ctrl+C), puis recommencez.'; }
no_declaration() { printf 'Le texte du presse-papiers ne contient aucune ligne « nom est une chaîne=... ».\nDans votre éditeur, copiez la déclaration entière, de cette ligne à son dernier guillemet, puis recommencez.'; }
# The comment line's marks, held together by no-break spaces.
nb=$'\xc2\xa0'
unusable_name() { printf "« %s », le nom que donne sa ligne «${nb}//${nb}Plomtrix${nb}:${nb}fichier${nb}», n'est pas celui d'un fichier de ce dossier : %s.\nCorrigez ce nom dans votre éditeur, ou supprimez cette ligne pour que le fichier prenne le nom de sa variable ; copiez de nouveau, puis recommencez." "$1" "$2"; }
unusable_variable() { printf "« %s », le nom tiré de sa variable, n'est pas celui d'un fichier de ce dossier : %s.\nDans votre éditeur, ajoutez au-dessus de la déclaration une ligne //${nb}Plomtrix${nb}:${nb}fichier${nb}\"nom\" qui donne un autre nom ; copiez de nouveau, puis recommencez." "$1" "$2"; }
name_taken() { printf '%s : un fichier ou un dossier de ce nom est déjà là ; Plomtrix ne remplace jamais rien.\nDéplacez ou renommez %s, puis recommencez ; ou collez dans un autre dossier.' "$1" "$1"; }
same_name_twice() { printf '%s : une déclaration plus haut dans le texte copié a déjà donné ce fichier ; Plomtrix ne le remplace pas.\nCopiez cette déclaration seule, et collez-la dans un autre dossier.' "$1"; }
pasted_refused() { printf "%s : sa déclaration n'est plus celle que Plomtrix a écrite ; dans le texte copié, %s.\nCorrigez-la à cet endroit dans votre éditeur, copiez de nouveau, puis recommencez." "$1" "$2"; }
folder_missing() { printf "%s : ce dossier est introuvable, ou ce n'est pas un dossier.\nCliquez droit sur un dossier, ou sur le fond d'un dossier ouvert, puis recommencez." "$1"; }
# Why a name is no file of the folder, as the box says it.
name_is_a_path="c'est un chemin (\\, /, . ou ..), qui mènerait hors du dossier"
name_has_a_colon="il contient « : », qui désignerait un lecteur ou un flux caché d'un autre fichier"
name_has_a_forbidden_character="il contient un caractère que Windows refuse dans un nom (* ? \" < > | ou un caractère de contrôle)"
name_is_a_device="Windows réserve ce nom à un périphérique (CON, NUL, COM1…)"
name_ends_with_a_dot_or_space="il finit par un point ou une espace, que Windows enlèverait"
name_is_too_long="il dépasse 255 caractères, le plus long nom qu'un dossier prenne"
name_is_empty="il est vide"

# A box as the report file gives it: "TITLE [ICON]", then what was done and each paragraph,
# each ended by an empty line.
box() {
    printf '%s [%s]\n' "$1" "$2"
    shift 2
    printf '%s\n\n' "$@"
}
convert_box() { box 'Convertir avec Plomtrix' "$@"; }
copy_box() { box 'Copier la déclaration' "$@"; }
decode_box() { box 'Décoder avec Plomtrix' "$@"; }
paste_box() { box 'Coller le fichier ici' "$@"; }

# Runs the Explorer program as Explorer would, its boxes going to $scratch/report.txt; sets
# `status`.
run_explorer() {
    rm -f "$scratch/report.txt"
    status=0
    PLOMTRIX_EXPLORER_REPORT=$scratch/report.txt wine "$explorer" "$@" || status=$?
}
# The boxes shown; nothing if none was.
reported() { [ ! -e "$scratch/report.txt" ] || cat "$scratch/report.txt"; }
# Fails unless the last run ended with status $1 and showed exactly the box $2, or none.
expect_box() {
    [ "$status" -eq "$1" ] && [ "$(reported)" = "$2" ] ||
        fail "status $status, the box: $(diff <(echo "$2") <(reported))"
}

# The declaration the installed console program writes for the file $1, in the folder
# $scratch/expected, named after the file.
expected_for() {
    cp "$1" "$scratch/expected/$(basename "$1")"
    (cd "$scratch/expected" && wine "C:\\Program Files\\Plomtrix\\Plomtrix.exe" "$(basename "$1")")
    rm "$scratch/expected/$(basename "$1")"
}
expected_path() { windows_path "$scratch/expected/tolpurk_$(basename "$1").txt"; }
# The declaration of the file $1 as copied with others, in Windows-1252, into the file $4: the
# comment line naming the file as $2 (UTF-8), then its declaration under the variable $3, from
# the Linux program, which writes the same bytes.
named_declaration() {
    mkdir "$scratch/named"
    cp "$1" "$scratch/named/file"
    (cd "$scratch/named" && "$linux_program" file)
    {
        printf '// Plomtrix : fichier "%s"\r\n' "$2" | iconv -f UTF-8 -t CP1252
        sed "1s/^code_binaire_texte /$3 /" "$scratch/named/tolpurk_file.txt"
    } > "$4"
    rm -r "$scratch/named"
}
# Fails unless the clipboard holds the text of the files $@, read as Windows-1252.
clipboard_holds() {
    local compared attempt
    # The helper always says something once it has run. Under load, Wine has once given nothing
    # of it at all: it is asked again then, and the same clipboard has to give the same answer.
    for attempt in 1 2; do
        compared=$(helper clipboard-is "$@") || true
        [ -n "$compared" ] && break
    done
    [ "$compared" = same ] || fail "the clipboard: $compared"
}

# Starts the other program with the arguments given, and waits until it says $1.
start_other() {
    local said=$1
    shift
    wine "$scratch/other.exe" "$@" > "$scratch/other.txt" &
    other=$!
    for _ in $(seq 2000); do
        grep -q "$said" "$scratch/other.txt" && return
        sleep 0.01
    done
    fail "the other program never said $said: $(cat "$scratch/other.txt")"
}

explorer_converts() {
    echo "Convertir: the right-click command converts a file where it lies"
    mkdir -p "$scratch/right click"
    head -c 5000 /dev/urandom > "$scratch/right click/icon.ico"
    cp "$scratch/right click/icon.ico" "$scratch/expected/icon.ico"
    (cd "$scratch/expected" && "$linux_program" icon.ico && rm icon.ico)
    run_explorer "$(windows_path "$scratch/right click/icon.ico")"
    expect_box 0 ''
    cmp "$scratch/expected/tolpurk_icon.ico.txt" "$scratch/right click/tolpurk_icon.ico.txt"

    echo "Convertir given full paths: spaces, accents, a folder with accents, a long path"
    local long=$scratch/long file
    for level in a b c; do long=$long/$(printf 'd%.0s' $(seq 100))$level; done
    mkdir -p "$scratch/dossier é" "$long"
    for file in "$scratch/with spaces.bin" "$scratch/icône.bin" "$scratch/dossier é/données.bin" "$long/data.bin"; do
        head -c 3000 /dev/urandom > "$file"
        expected_for "$file"
        wine "$explorer" "$(windows_path "$file")"
        cmp "$scratch/expected/tolpurk_$(basename "$file").txt" "$(dirname "$file")/tolpurk_$(basename "$file").txt" ||
            fail "$file: not the converter's bytes"
    done

    echo "Convertir on a file at a drive's root, E:\\logo.png, started in a folder of that drive"
    mkdir -p "$scratch/drive/sub"
    ln -s "$scratch/drive" "$WINEPREFIX/dosdevices/e:"
    head -c 3000 /dev/urandom > "$scratch/drive/logo.png"
    expected_for "$scratch/drive/logo.png"
    # "E:" alone is the drive's current folder, here E:\sub: the file lies in E:\, the root. A
    # batch file keeps the quotes around the program's path as cmd reads them.
    printf 'cd /d E:\\sub\r\n"%s" E:\\logo.png\r\n' "$explorer" > "$scratch/drive_root.bat"
    wine cmd /c "$(windows_path "$scratch/drive_root.bat")"
    cmp "$scratch/expected/tolpurk_logo.png.txt" "$scratch/drive/tolpurk_logo.png.txt" || fail "E:\\logo.png: not the converter's bytes"

    echo "Convertir, several files on one command line (dragged onto the program): every one converted, the missing ones in one box"
    mkdir "$scratch/several"
    local name
    for name in un deux trois; do head -c 700 /dev/urandom > "$scratch/several/$name.bin"; expected_for "$scratch/several/$name.bin"; done
    run_explorer "$(windows_path "$scratch/several/un.bin")" "$(windows_path "$scratch/several/absent.bin")" \
        "$(windows_path "$scratch/several/deux.bin")" 'E:\absent.png' "$(windows_path "$scratch/several/trois.bin")"
    expect_box 1 "$(convert_box avertissement \
        '3 fichiers sur 5 convertis : chaque tolpurk_<fichier>.txt est à côté de son fichier.' \
        "$(missing absent.bin)" "$(missing absent.png)")"
    for name in un deux trois; do
        cmp "$scratch/expected/tolpurk_$name.bin.txt" "$scratch/several/tolpurk_$name.bin.txt" || fail "$name.bin: not converted"
    done

    echo "Convertir, names in the current folder, from a script: each where it lies, whichever came before"
    mkdir -p "$scratch/relative/sous"
    cp "$scratch/several/un.bin" "$scratch/relative/sous/un.bin"
    cp "$scratch/several/deux.bin" "$scratch/relative/deux.bin"
    printf 'cd /d %s\r\n"%s" sous\\un.bin deux.bin\r\n' "$(windows_path "$scratch/relative")" "$explorer" > "$scratch/relative.bat"
    wine cmd /c "$(windows_path "$scratch/relative.bat")" >/dev/null
    cmp "$scratch/expected/tolpurk_un.bin.txt" "$scratch/relative/sous/tolpurk_un.bin.txt"
    cmp "$scratch/expected/tolpurk_deux.bin.txt" "$scratch/relative/tolpurk_deux.bin.txt"

    echo "Convertir, several files started one per file as Explorer starts them: every one converted, one box"
    rm "$scratch/several"/tolpurk_*
    rm -f "$scratch/report.txt"
    local said
    said=$(PLOMTRIX_EXPLORER_REPORT=$scratch/report.txt helper start-each "$explorer" -- \
        "$(windows_path "$scratch/several/trois.bin")" "$(windows_path "$scratch/several/absent.bin")" \
        "$(windows_path "$scratch/several/un.bin")" "$(windows_path "$scratch/several/deux.bin")")
    [ "$said" = "1 1 1 1" ] || fail "statuses: $said"
    status=1
    expect_box 1 "$(convert_box avertissement \
        '3 fichiers sur 4 convertis : chaque tolpurk_<fichier>.txt est à côté de son fichier.' "$(missing absent.bin)")"
    for name in un deux trois; do
        cmp "$scratch/expected/tolpurk_$name.bin.txt" "$scratch/several/tolpurk_$name.bin.txt" || fail "$name.bin: not converted"
    done
    rm -f "$scratch/report.txt"
    said=$(PLOMTRIX_EXPLORER_REPORT=$scratch/report.txt helper start-each "$explorer" -- \
        "$(windows_path "$scratch/several/un.bin")" "$(windows_path "$scratch/several/deux.bin")")
    [ "$said" = "0 0" ] && [ -z "$(reported)" ] || fail "statuses: $said, $(reported)"
}

# Each way "Convertir" fails, alone: its box, and nothing written.
explorer_convert_boxes() {
    echo "Convertir's boxes, one file each: missing, a folder, a device's name, an earlier output read-only or held open, a folder in its place, a file locked by another program"
    local place=$scratch/boxes
    mkdir -p "$place/un dossier" "$place/tolpurk_bouché.bin.txt"
    printf 'ABC' > "$place/icon2.bin"
    printf 'ABC' > "$place/bouché.bin"
    # Windows reads a full path that ends in a device's name as the device, \\.\nul.
    printf 'ABC' > "$place/nul"
    printf 'une sortie plus ancienne' > "$place/tolpurk_icon2.bin.txt"
    wine cmd /c attrib +r "$(windows_path "$place/tolpurk_icon2.bin.txt")"
    local row path expected listing
    # The file, and its paragraph.
    local rows=(
        "absent.bin|missing absent.bin"
        "un dossier|a_folder 'un dossier'"
        "nul|a_device nul"
        "icon2.bin|read_only icon2.bin tolpurk_icon2.bin.txt"
        "bouché.bin|in_the_way bouché.bin tolpurk_bouché.bin.txt"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r path expected <<<"$row"
        listing=$(ls -A "$place")
        run_explorer "$(windows_path "$place/$path")"
        expect_box 1 "$(convert_box erreur "Le fichier n'a pas été converti." "$(eval "$expected")")"
        [ "$(ls -A "$place")" = "$listing" ] || fail "$path: something was written"
    done
    [ "$(cat "$place/tolpurk_icon2.bin.txt")" = 'une sortie plus ancienne' ]
    wine cmd /c attrib -r "$(windows_path "$place/tolpurk_icon2.bin.txt")"

    start_other held hold "$(windows_path "$place/tolpurk_icon2.bin.txt")" 6000
    run_explorer "$(windows_path "$place/icon2.bin")"
    wait "$other"
    expect_box 1 "$(convert_box erreur "Le fichier n'a pas été converti." "$(output_held icon2.bin tolpurk_icon2.bin.txt)")"
    [ "$(cat "$place/tolpurk_icon2.bin.txt")" = 'une sortie plus ancienne' ]

    start_other held lock "$(windows_path "$place/icon2.bin")" 3000
    run_explorer "$(windows_path "$place/icon2.bin")"
    wait "$other"
    expect_box 1 "$(convert_box erreur "Le fichier n'a pas été converti." "$(locked icon2.bin)")"

    if [ "$(id -u)" -eq 0 ]; then
        echo "Skipped: a file this user may not read, and a folder where they may not write, which root can"
    else
        echo "Convertir's boxes: a file this user may not read, a folder where they may not write"
        mkdir "$place/fermé"
        printf 'ABC' > "$place/secret.bin"
        printf 'ABC' > "$place/fermé/data.bin"
        chmod 000 "$place/secret.bin"
        chmod 555 "$place/fermé"
        run_explorer "$(windows_path "$place/secret.bin")"
        expect_box 1 "$(convert_box erreur "Le fichier n'a pas été converti." "$(denied secret.bin)")"
        run_explorer "$(windows_path "$place/fermé/data.bin")"
        expect_box 1 "$(convert_box erreur "Le fichier n'a pas été converti." "$(folder_refuses data.bin)")"
        chmod 755 "$place/fermé"
        chmod 644 "$place/secret.bin"
    fi

    echo "Convertir's box for many files: what was done, the first five failures, then how many others"
    local paths=() names=() count
    for count in $(seq 12); do
        paths+=("$(windows_path "$place/absent $count.bin")")
        names+=("$(missing "absent $count.bin")")
    done
    run_explorer "$(windows_path "$place/bouché.bin")" "${paths[@]:0:11}"
    expect_box 1 "$(convert_box erreur 'Aucun des 12 fichiers n'"'"'a été converti.' \
        "$(in_the_way bouché.bin tolpurk_bouché.bin.txt)" "${names[@]:0:4}" '… et 7 autres fichiers.')"
    printf 'ABC' > "$place/bon.bin"
    run_explorer "$(windows_path "$place/bouché.bin")" "$(windows_path "$place/bon.bin")" "${paths[@]}"
    expect_box 1 "$(convert_box avertissement \
        '1 fichier sur 14 converti : son tolpurk_<fichier>.txt est à côté de lui.' \
        "$(in_the_way bouché.bin tolpurk_bouché.bin.txt)" "${names[@]:0:4}" '… et 8 autres fichiers.')"
    run_explorer "${paths[@]:0:6}"
    expect_box 1 "$(convert_box erreur 'Aucun des 6 fichiers n'"'"'a été converti.' "${names[@]:0:5}" '… et 1 autre fichier.')"
}

explorer_copies() {
    echo "Copier: the clipboard holds the characters of the file Plomtrix writes, nothing written anywhere"
    mkdir "$scratch/copy"
    printf 'un texte copie avant' > "$scratch/marker.txt"
    : > "$scratch/copy/vide.bin"
    head -c 1 /dev/urandom > "$scratch/copy/un octet.bin"
    head -c 20 /dev/urandom > "$scratch/copy/vingt.bin"
    head -c 21 /dev/urandom > "$scratch/copy/vingt et un.bin"
    head -c $((300 << 10)) /dev/urandom > "$scratch/copy/trois cents Kio.bin"
    head -c 2000 /dev/urandom > "$scratch/copy/données de l'été.bin"
    local file listing temporary
    for file in "$scratch/copy"/*; do
        expected_for "$file"
        helper clipboard-set "$(cat "$scratch/marker.txt")" >/dev/null
        listing=$(ls -A "$scratch/copy") temporary=$(temporary_folders)
        run_explorer /copier "$(windows_path "$file")"
        expect_box 0 ''
        clipboard_holds "$(expected_path "$file")"
        [ "$(ls -A "$scratch/copy")" = "$listing" ] && [ "$(temporary_folders)" = "$temporary" ] || fail "$file: something was written"
    done

    echo "Copier, several files on one command line: each under its own name, in the order given, a missing one in the box"
    named_declaration "$scratch/copy/vingt.bin" vingt.bin vingt_bin "$scratch/expected/nommé 1"
    named_declaration "$scratch/copy/vide.bin" vide.bin vide_bin "$scratch/expected/nommé 2"
    named_declaration "$scratch/copy/un octet.bin" 'un octet.bin' un_octet_bin "$scratch/expected/nommé 3"
    run_explorer /copier "$(windows_path "$scratch/copy/vingt.bin")" "$(windows_path "$scratch/copy/absent.bin")" \
        "$(windows_path "$scratch/copy/vide.bin")" "$(windows_path "$scratch/copy/un octet.bin")"
    expect_box 1 "$(copy_box avertissement \
        '3 fichiers sur 4 copiés dans le presse-papiers, prêts à coller ensemble (Ctrl+V).' "$(missing absent.bin)")"
    clipboard_holds "$(windows_path "$scratch/expected/nommé 1")" "$(windows_path "$scratch/expected/nommé 2")" \
        "$(windows_path "$scratch/expected/nommé 3")"

    echo "Copier, several files started one per file as Explorer starts them: in the order of their names, one box"
    mkdir "$scratch/selection"
    local name
    for name in 'pièce 10.bin' 'pièce 9.bin' 'pièce b.bin'; do
        head -c 500 /dev/urandom > "$scratch/selection/$name"
    done
    named_declaration "$scratch/selection/pièce 9.bin" 'pièce 9.bin' piece_9_bin "$scratch/expected/nommé 1"
    named_declaration "$scratch/selection/pièce 10.bin" 'pièce 10.bin' piece_10_bin "$scratch/expected/nommé 2"
    named_declaration "$scratch/selection/pièce b.bin" 'pièce b.bin' piece_b_bin "$scratch/expected/nommé 3"
    rm -f "$scratch/report.txt"
    local said
    said=$(PLOMTRIX_EXPLORER_REPORT=$scratch/report.txt helper start-each "$explorer" /copier -- \
        "$(windows_path "$scratch/selection/pièce b.bin")" "$(windows_path "$scratch/selection/pièce 10.bin")" \
        "$(windows_path "$scratch/selection/absent.bin")" "$(windows_path "$scratch/selection/pièce 9.bin")")
    [ "$said" = "1 1 1 1" ] || fail "statuses: $said"
    status=1
    expect_box 1 "$(copy_box avertissement \
        '3 fichiers sur 4 copiés dans le presse-papiers, prêts à coller ensemble (Ctrl+V).' "$(missing absent.bin)")"
    clipboard_holds "$(windows_path "$scratch/expected/nommé 1")" "$(windows_path "$scratch/expected/nommé 2")" \
        "$(windows_path "$scratch/expected/nommé 3")"

    echo "Copier's limit: 5 MiB in all; past it the file is refused and the clipboard kept, the others copied"
    mkdir "$scratch/limit"
    head -c $((5 << 20)) /dev/urandom > "$scratch/limit/cinq Mio.bin"
    head -c $(((5 << 20) + 1)) /dev/urandom > "$scratch/limit/un octet de trop.bin"
    head -c $(((5 << 19) + 1)) /dev/urandom > "$scratch/limit/moitié.bin"
    head -c $(((5 << 19) + 1)) /dev/urandom > "$scratch/limit/autre moitié.bin"
    expected_for "$scratch/limit/cinq Mio.bin"
    expected_for "$scratch/limit/moitié.bin"
    expected_for "$scratch/limit/autre moitié.bin"
    run_explorer /copier "$(windows_path "$scratch/limit/cinq Mio.bin")"
    expect_box 0 ''
    clipboard_holds "$(expected_path 'cinq Mio.bin')"
    helper clipboard-set "$(cat "$scratch/marker.txt")" >/dev/null
    run_explorer /copier "$(windows_path "$scratch/limit/un octet de trop.bin")"
    expect_box 1 "$(copy_box erreur "Rien n'a été copié : le presse-papiers garde ce qu'il contenait." \
        "$(too_big 'un octet de trop.bin')")"
    clipboard_holds "$(windows_path "$scratch/marker.txt")"

    echo "Copier on several files in every order of good, missing and too-big ones: the box and the clipboard as a model of the limit says"
    # Each half of 5 MiB and a byte fits alone, not with the other; 5 MiB and a byte never fits.
    local files=('moitié.bin' 'autre moitié.bin' 'absent.bin' 'un octet de trop.bin') a b c d
    for a in 0 1 2 3; do for b in 0 1 2 3; do for c in 0 1 2 3; do for d in 0 1 2 3; do
        [ "$(printf '%s\n' $a $b $c $d | sort -u | wc -l)" -eq 4 ] || continue
        local order=("${files[$a]}" "${files[$b]}" "${files[$c]}" "${files[$d]}") paths=() paragraphs=() copied=() total=0 size
        for name in "${order[@]}"; do
            paths+=("$(windows_path "$scratch/limit/$name")")
            if [ ! -e "$scratch/limit/$name" ]; then
                paragraphs+=("$(missing "$name")")
                continue
            fi
            size=$(stat -c %s "$scratch/limit/$name")
            if [ "$size" -gt $((5 << 20)) ]; then
                paragraphs+=("$(too_big "$name")")
            elif [ $((total + size)) -gt $((5 << 20)) ]; then
                paragraphs+=("$(too_big_together "$name")")
            else
                copied+=("$name")
                total=$((total + size))
            fi
        done
        [ "${#copied[@]}" -eq 1 ] || fail "the model copies ${copied[*]}"
        helper clipboard-set "$(cat "$scratch/marker.txt")" >/dev/null
        run_explorer /copier "${paths[@]}"
        expect_box 1 "$(copy_box avertissement '1 fichier sur 4 copié dans le presse-papiers, prêt à coller (Ctrl+V).' \
            "${paragraphs[@]}")"
        clipboard_holds "$(expected_path "${copied[0]}")"
    done; done; done; done

    echo "Copier with the clipboard kept open by another program: nothing copied, the box says to try again"
    helper clipboard-set "$(cat "$scratch/marker.txt")" >/dev/null
    start_other held clipboard 3000
    run_explorer /copier "$(windows_path "$scratch/copy/vingt.bin")" "$(windows_path "$scratch/copy/absent.bin")"
    wait "$other"
    expect_box 1 "$(copy_box erreur "Aucun des 2 fichiers n'a été copié : le presse-papiers garde ce qu'il contenait." \
        "$(missing absent.bin)" "$(clipboard_busy)")"
    clipboard_holds "$(windows_path "$scratch/marker.txt")"
}

# Several declarations copied at once, pasted into one source and saved as an IDE would:
# each is decoded back by its variable, the variables are the language's and distinct, and each
# file's name reads back exactly from its comment line.
explorer_pastes_together() {
    echo "Copier, eight files pasted together into one source, saved in UTF-8, UTF-16 and Windows-1252: each decoded back by its name"
    local place=$scratch/coller
    mkdir -p "$place/un" "$place/deux"
    # The file, the variable it gets, and its name as its comment line gives it.
    local table=(
        "un/logo.png|logo_png|logo.png"
        "deux/Logo.PNG|Logo_PNG_2|Logo.PNG"
        "données de l'été.bin|donnees_de_l_ete_bin|données de l'été.bin"
        "l’œuvre — 2€.bin|l_oeuvre_2_bin|l’œuvre — 2€.bin"
        "日本語.txt|txt|<U+65E5><U+672C><U+8A9E>.txt"
        "emoji 😀.bin|emoji_bin|emoji <U+1F600>.bin"
        "fin|fichier_fin|fin"
        "2024 rapport.pdf|fichier_2024_rapport_pdf|2024 rapport.pdf"
    )
    local row file variable comment paths=() expected=() number=0
    for row in "${table[@]}"; do
        IFS='|' read -r file variable comment <<<"$row"
        head -c $((100 + number * 997)) /dev/urandom > "$place/$file"
        number=$((number + 1))
        named_declaration "$place/$file" "$comment" "$variable" "$scratch/expected/collé $number"
        paths+=("$(windows_path "$place/$file")")
        expected+=("$(windows_path "$scratch/expected/collé $number")")
    done
    run_explorer /copier "${paths[@]}"
    expect_box 0 ''
    clipboard_holds "${expected[@]}"

    # Pasted between lines of the user's own, then saved.
    helper clipboard-save "$(windows_path "$scratch/copied.txt")"
    { printf 'PROC\303\211DURE Init()\r\n'; cat "$scratch/copied.txt"; printf 'Trace("fin")\r\n'; } > "$scratch/source utf-8.wl"
    iconv -f UTF-8 -t CP1252 "$scratch/source utf-8.wl" > "$scratch/source 1252.wl"
    { printf '\377\376'; iconv -f UTF-8 -t UTF-16LE "$scratch/source utf-8.wl"; } > "$scratch/source utf-16.wl"

    local variables
    variables=$(iconv -f CP1252 -t UTF-8 "$scratch/source 1252.wl" | tr -d '\r' | sed -n 's/ est une chaîne=\.\.\.$//p')
    [ "$(wc -l <<<"$variables")" -eq ${#table[@]} ] || fail "the variables: $variables"
    grep -qvxE '[A-Za-z_][A-Za-z0-9_]*' <<<"$variables" && fail "not the language's names: $variables"
    [ -z "$(tr A-Z a-z <<<"$variables" | sort | uniq -d)" ] || fail "the same name twice, letter case aside: $variables"
    # The language's keywords and types that file names most often are.
    grep -qixE 'si|alors|sinon|fin|pour|tout|tantque|boucle|selon|cas|autre|et|ou|pas|est|une?|vrai|faux|nul|chaine|entier|procedure|renvoyer|retour|local|global' \
        <<<"$variables" && fail "a keyword: $variables"

    # Each file's name, read back from the comment lines of the source saved in Windows-1252.
    local names
    names=$(iconv -f CP1252 -t UTF-8 "$scratch/source 1252.wl" | tr -d '\r' | perl -CSD -ne '
        next unless m{^// Plomtrix : fichier "([^"]*)"$};
        (my $name = $1) =~ s/<U\+([0-9A-F]{4,6})>/chr(hex($1))/ge;
        print "$name\n"')
    [ "$names" = "$(for row in "${table[@]}"; do IFS='|' read -r file _ <<<"$row"; basename "$file"; done)" ] ||
        fail "the names read back: $names"

    local decoder
    decoder=$(dirname "$linux_program")/Plomtrix-decode
    number=0
    for row in "${table[@]}"; do
        IFS='|' read -r file variable _ <<<"$row"
        number=$((number + 1))
        rm -f "$scratch/back"*
        (cd "$scratch" && wine "C:\\Program Files\\Plomtrix\\Plomtrix-decode.exe" "source 1252.wl" "back 1252" "$variable")
        "$decoder" "$scratch/source utf-8.wl" "$scratch/back utf-8" "$variable"
        "$decoder" "$scratch/source utf-16.wl" "$scratch/back utf-16" "$(tr a-z A-Z <<<"$variable")"
        for back in "$scratch/back 1252" "$scratch/back utf-8" "$scratch/back utf-16"; do
            cmp "$place/$file" "$back" || fail "$variable from $back"
        done
    done
    rm -f "$scratch/back"*
}

explorer_decodes() {
    echo "Décoder: the bytes back beside the text, under the name it came from"
    mkdir "$scratch/back"
    head -c 4000 /dev/urandom > "$scratch/back/icon.ico"
    head -c 300 /dev/urandom > "$scratch/back/Logo.PNG"
    wine "$explorer" "$(windows_path "$scratch/back/icon.ico")" "$(windows_path "$scratch/back/Logo.PNG")"
    mkdir "$scratch/originals"
    mv "$scratch/back/icon.ico" "$scratch/back/Logo.PNG" "$scratch/originals"
    mv "$scratch/back/tolpurk_Logo.PNG.txt" "$scratch/back/TOLPURK_Logo.PNG.TXT"
    run_explorer /decoder "$(windows_path "$scratch/back/tolpurk_icon.ico.txt")" "$(windows_path "$scratch/back/TOLPURK_Logo.PNG.TXT")"
    expect_box 0 ''
    cmp "$scratch/originals/icon.ico" "$scratch/back/icon.ico"
    cmp "$scratch/originals/Logo.PNG" "$scratch/back/Logo.PNG"

    echo "Décoder's box: the original still there, a text it cannot read, one with no declaration, a name that says no file, a missing text"
    printf 'code_binaire_texte est une cha\356ne=...\r\n"4G"\r\n\r\n' > "$scratch/back/tolpurk_casse.bin.txt"
    printf 'des notes\r\n' > "$scratch/back/tolpurk_notes.bin.txt"
    printf 'des notes' > "$scratch/back/notes.txt"
    local refusal listing
    refusal=$(cd "$scratch/back" && wine "C:\\Program Files\\Plomtrix\\Plomtrix-decode.exe" "tolpurk_casse.bin.txt" "casse.bin" | tr -d '\r') || true
    [ "$refusal" = "file <tolpurk_casse.bin.txt> ligne 2 colonne 3 : second chiffre hexadecimal attendu" ] || fail "the console: $refusal"
    listing=$(ls -A "$scratch/back")
    run_explorer /decoder "$(windows_path "$scratch/back/tolpurk_icon.ico.txt")" "$(windows_path "$scratch/back/tolpurk_casse.bin.txt")" \
        "$(windows_path "$scratch/back/tolpurk_notes.bin.txt")" "$(windows_path "$scratch/back/notes.txt")" \
        "$(windows_path "$scratch/back/tolpurk_absent.bin.txt")"
    expect_box 1 "$(decode_box erreur "Aucun des 5 fichiers n'a été décodé." \
        "$(original_there tolpurk_icon.ico.txt icon.ico)" \
        "$(refused tolpurk_casse.bin.txt 'ligne 2, colonne 3 : second chiffre hexadécimal attendu')" \
        "$(refused tolpurk_notes.bin.txt 'ligne 2, colonne 1 : aucune ligne « nom est une chaîne=... »')" \
        "$(no_origin notes.txt)" "$(missing tolpurk_absent.bin.txt)")"
    [ "$(ls -A "$scratch/back")" = "$listing" ] || fail "something was written: $(ls -A "$scratch/back")"
    cmp "$scratch/originals/icon.ico" "$scratch/back/icon.ico"
    rm "$scratch/back/icon.ico"
    run_explorer /decoder "$(windows_path "$scratch/back/tolpurk_icon.ico.txt")" "$(windows_path "$scratch/back/tolpurk_casse.bin.txt")"
    expect_box 1 "$(decode_box avertissement '1 fichier sur 2 décodé, à côté de son texte.' \
        "$(refused tolpurk_casse.bin.txt 'ligne 2, colonne 3 : second chiffre hexadécimal attendu')")"
    cmp "$scratch/originals/icon.ico" "$scratch/back/icon.ico"
}

# The declaration of the file $1 under the variable $2, in UTF-8 with CR LF, as an editor holds
# it once pasted: the Linux program's, which writes the same bytes.
declaration_as_pasted() {
    mkdir "$scratch/named"
    cp "$1" "$scratch/named/file"
    (cd "$scratch/named" && "$linux_program" file)
    sed "1s/^code_binaire_texte /$2 /" "$scratch/named/tolpurk_file.txt" | iconv -f CP1252 -t UTF-8
    rm -r "$scratch/named"
}
comment_line() { printf '// Plomtrix : fichier "%s"\r\n' "$1"; }
# Puts the UTF-8 text of the file $1 on the clipboard as an editor copies it: as Unicode text,
# or, with "ansi" as $2, in Windows-1252 alone.
copy_in_editor() {
    if [ "${2:-}" = ansi ]; then
        iconv -f UTF-8 -t CP1252 "$1" > "$1.1252"
        helper clipboard-set-ansi "$(windows_path "$1.1252")"
    else
        helper clipboard-set-text "$(windows_path "$1")"
    fi
}
# Fails unless the folder $1 holds exactly the files name:original that follow, byte for byte.
folder_holds() {
    local folder=$1 pair
    shift
    [ "$(ls -A "$folder")" = "$(for pair in "$@"; do echo "${pair%%:*}"; done | LC_ALL=C sort)" ] ||
        fail "$folder holds: $(ls -A "$folder")"
    for pair in "$@"; do
        cmp "${pair#*:}" "$folder/${pair%%:*}" || fail "${pair%%:*}: not the bytes of ${pair#*:}"
    done
}

explorer_pastes() {
    echo "Coller le fichier ici, the round trip: three files copied, pasted into an editor, re-indented with LF line ends, copied back, pasted into an empty folder: the three files, byte for byte"
    local place=$scratch/paste
    mkdir -p "$place/from" "$place/into"
    head -c 3000 /dev/urandom > "$place/from/icône.ico"
    head -c 41 /dev/urandom > "$place/from/données de l'été.bin"
    head -c 20 /dev/urandom > "$place/from/vingt.bin"
    run_explorer /copier "$(windows_path "$place/from/icône.ico")" "$(windows_path "$place/from/données de l'été.bin")" \
        "$(windows_path "$place/from/vingt.bin")"
    expect_box 0 ''
    helper clipboard-save "$(windows_path "$place/copied.txt")"
    { printf 'PROCÉDURE Init()\n'; sed 's/\r$//; s/^/\t/' "$place/copied.txt"; printf 'FIN\n'; } > "$place/edited.txt"
    copy_in_editor "$place/edited.txt"
    run_explorer /coller "$(windows_path "$place/into")"
    expect_box 0 ''
    folder_holds "$place/into" "icône.ico:$place/from/icône.ico" "données de l'été.bin:$place/from/données de l'été.bin" \
        "vingt.bin:$place/from/vingt.bin"

    echo "Coller le fichier ici, the text as editors give it: one declaration alone, a comment line of the user's own between two, letter case and spaces changed, single-byte text, a comment between the name's line and its declaration"
    local a=$place/from/icône.ico b=$place/from/vingt.bin text=$place/text.txt number=0
    # Pastes the text into a new folder, copied as $1 says, and fails unless the folder then
    # holds the files name:original that follow.
    pasted_as() {
        local how=$1 folder
        shift
        number=$((number + 1))
        folder="$place/forme $number"
        mkdir "$folder"
        copy_in_editor "$text" "$how"
        run_explorer /coller "$(windows_path "$folder")"
        expect_box 0 ''
        folder_holds "$folder" "$@"
    }
    declaration_as_pasted "$a" code_binaire_texte > "$text"
    pasted_as unicode "code_binaire_texte.bin:$a"
    { comment_line 'Icône.ico'; declaration_as_pasted "$a" Icone_ico; printf '// mes fichiers\r\n'
      comment_line 'un œuf €.bin'; declaration_as_pasted "$b" un_oeuf_bin | sed 's/ est une chaîne=\.\.\./  EST  UNE CHAINE = .../'; } > "$text"
    pasted_as unicode "Icône.ico:$a" "un œuf €.bin:$b"
    pasted_as ansi "Icône.ico:$a" "un œuf €.bin:$b"
    { comment_line 'autre.ico'; printf '// ma note\r\n'; declaration_as_pasted "$a" logo_ico; } > "$text"
    pasted_as unicode "logo_ico.bin:$a"

    echo "Coller le fichier ici's boxes: nothing on the clipboard, no declaration, a text it cannot read, a name already in the folder, the same name twice, a folder missing, the clipboard kept open"
    local folder=$place/refus/dossier listing
    mkdir -p "$folder"
    helper clipboard-clear
    run_explorer /coller "$(windows_path "$folder")"
    expect_box 1 "$(paste_box erreur "Aucun fichier n'a été écrit dans le dossier." "$(no_text_copied)")"
    printf 'bonjour\r\n' > "$text"
    copy_in_editor "$text"
    run_explorer /coller "$(windows_path "$folder")"
    expect_box 1 "$(paste_box erreur "Aucun fichier n'a été écrit dans le dossier." "$(no_declaration)")"
    [ -z "$(ls -A "$folder")" ] || fail "something was written: $(ls -A "$folder")"

    # The second of three with its first literal line's fourth comma gone, on line $line.
    local line
    { comment_line a.bin; declaration_as_pasted "$a" a_bin; } > "$text"
    line=$(($(wc -l < "$text") + 3))
    { comment_line b.bin; declaration_as_pasted "$a" b_bin | sed '2s/^\("\(..,\)\{3\}..\),/\1/'; comment_line c.bin
      declaration_as_pasted "$b" c_bin; } >> "$text"
    copy_in_editor "$text"
    run_explorer /coller "$(windows_path "$folder")"
    expect_box 1 "$(paste_box avertissement '2 fichiers sur 3 écrits dans le dossier.' \
        "$(pasted_refused b.bin "ligne $line, colonne 13 : virgule attendue")")"
    folder_holds "$folder" "a.bin:$a" "c.bin:$b"
    # a.bin is there now; then c.bin twice.
    { comment_line a.bin; declaration_as_pasted "$b" a_bin; comment_line d.bin; declaration_as_pasted "$b" d_bin
      comment_line C.BIN; declaration_as_pasted "$b" c_bin; comment_line e.bin; declaration_as_pasted "$a" e_bin
      comment_line E.bin; declaration_as_pasted "$b" e_bin_2; } > "$text"
    copy_in_editor "$text"
    run_explorer /coller "$(windows_path "$folder")"
    expect_box 1 "$(paste_box avertissement '2 fichiers sur 5 écrits dans le dossier.' "$(name_taken a.bin)" \
        "$(name_taken C.BIN)" "$(same_name_twice E.bin)")"
    folder_holds "$folder" "a.bin:$a" "c.bin:$b" "d.bin:$b" "e.bin:$a"

    run_explorer /coller "$(windows_path "$place/refus/absent")"
    expect_box 1 "$(paste_box erreur "Aucun fichier n'a été écrit dans le dossier." "$(folder_missing "$(windows_path "$place/refus/absent")")")"
    run_explorer /coller "$(windows_path "$a")"
    expect_box 1 "$(paste_box erreur "Aucun fichier n'a été écrit dans le dossier." "$(folder_missing "$(windows_path "$a")")")"
    start_other held clipboard 3000
    run_explorer /coller "$(windows_path "$folder")"
    wait "$other"
    expect_box 1 "$(paste_box erreur "Aucun fichier n'a été écrit dans le dossier." "$(clipboard_busy)")"

    echo "Coller le fichier ici refuses every name read from the text that would be no file of the folder: a path, a drive or a stream, a device, a forbidden character, a final dot or space, empty, too long"
    listing=$(ls -A "$folder")
    local long row written shown why
    long=$(printf 'x%.0s' $(seq 256))
    # The name as its comment line writes it, the name the box shows, and why.
    local rows=(
        "..\\évasion.bin|..\\évasion.bin|$name_is_a_path"
        "../évasion.bin|../évasion.bin|$name_is_a_path"
        "..|..|$name_is_a_path"
        "C:évasion.bin|C:évasion.bin|$name_has_a_colon"
        "évasion.bin:flux|évasion.bin:flux|$name_has_a_colon"
        "CON|CON|$name_is_a_device"
        "nul.txt|nul.txt|$name_is_a_device"
        "COM1.bin|COM1.bin|$name_is_a_device"
        "a<U+003F>b|a?b|$name_has_a_forbidden_character"
        "a<U+003C>b<U+003E>|a<b>|$name_has_a_forbidden_character"
        "évasion.bin.|évasion.bin.|$name_ends_with_a_dot_or_space"
        "évasion.bin |évasion.bin |$name_ends_with_a_dot_or_space"
        "||$name_is_empty"
        "$long|$long|$name_is_too_long"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r written shown why <<<"$row"
        { comment_line "$written"; declaration_as_pasted "$a" evasion_bin; } > "$text"
        copy_in_editor "$text"
        run_explorer /coller "$(windows_path "$folder")"
        expect_box 1 "$(paste_box erreur "Aucun fichier n'a été écrit dans le dossier." "$(unusable_name "$shown" "$why")")"
        [ "$(ls -A "$folder")" = "$listing" ] && [ "$(ls -A "$place/refus")" = dossier ] || fail "$written: something was written"
    done
    declaration_as_pasted "$a" CON > "$text"
    copy_in_editor "$text"
    run_explorer /coller "$(windows_path "$folder")"
    expect_box 1 "$(paste_box erreur "Aucun fichier n'a été écrit dans le dossier." "$(unusable_variable CON.bin "$name_is_a_device")")"
    [ -z "$(find "$scratch" "$WINEPREFIX/drive_c" -name '*évasion*' -o -name 'flux')" ] ||
        fail "written outside the folder: $(find "$scratch" "$WINEPREFIX/drive_c" -name '*évasion*' -o -name 'flux')"

    echo "Coller le fichier ici as the right-click entries' commands run it: on a folder with spaces, and on the background of a drive's root, E:\\"
    local command folder_mark='%1' background_mark='%V' root='E:\'
    declaration_as_pasted "$b" racine > "$text"
    copy_in_editor "$text"
    mkdir "$place/un dossier"
    # Runs the command line in the batch file $1, its box going to the report file.
    run_command() {
        rm -f "$scratch/report.txt"
        status=0
        PLOMTRIX_EXPLORER_REPORT=$scratch/report.txt wine cmd /c "$(windows_path "$1")" || status=$?
    }
    command=$(registry_value 'HKLM\Software\Classes\Directory\shell\PlomtrixColler\command' '(Default)')
    printf '%s\r\n' "${command//"$folder_mark"/$(windows_path "$place/un dossier")}" > "$place/dossier.bat"
    run_command "$place/dossier.bat"
    expect_box 0 ''
    folder_holds "$place/un dossier" "racine.bin:$b"
    command=$(registry_value 'HKLM\Software\Classes\Directory\Background\shell\PlomtrixColler\command' '(Default)')
    # E: has a current folder of its own, E:\sub, as a program started elsewhere may inherit:
    # "E:" alone would be that folder, not the root.
    printf 'cd /d E:\\sub\r\ncd /d %s\r\n%s\r\n' "$(windows_path "$place")" "${command//"$background_mark"/$root}" > "$place/racine.bat"
    run_command "$place/racine.bat"
    expect_box 0 ''
    cmp "$b" "$scratch/drive/racine.bin" || fail "E:\\racine.bin: not the bytes"
    rm "$scratch/drive/racine.bin"
}

explorer_usage() {
    echo "The Explorer program with no file, as a double-click starts it: how to use it, in an information box"
    local usage
    usage=$(box Plomtrix information 'Plomtrix travaille sur les fichiers que vous lui donnez.' \
        "Cliquez droit sur un fichier, ou sur plusieurs (sous Windows 11 : « Afficher d'autres options »), puis :
• « Convertir avec Plomtrix » écrit sa déclaration dans tolpurk_<fichier>.txt, à côté de lui ;
• « Copier la déclaration » la met dans le presse-papiers, prête à coller (Ctrl+V) ;
• « Décoder avec Plomtrix », sur un tolpurk_<fichier>.txt, redonne le fichier d'origine.
Sur un dossier, ou le fond d'un dossier ouvert, « Coller le fichier ici » y écrit le fichier de chaque déclaration copiée dans votre éditeur.

Ces entrées viennent avec l'installation (.msi). Sans elle, déposez des fichiers sur Plomtrix-explorer.exe pour les convertir, ou sur un raccourci vers « Plomtrix-explorer.exe /copier » pour copier leurs déclarations ; un dossier déposé sur un raccourci vers « Plomtrix-explorer.exe /coller » reçoit les fichiers des déclarations copiées.

En ligne de commande : Plomtrix-explorer [/copier | /decoder] <fichier>…, ou /coller <dossier>
Le guide : LISEZMOI.txt, à côté du programme.")
    run_explorer
    expect_box 1 "$usage"
    run_explorer /copier
    expect_box 1 "$usage"
    run_explorer /coller
    expect_box 1 "$usage"
}

explorer_manifests() {
    echo "The manifests: the Explorer program's asks for the common controls 6 and each monitor's scaling; the console programs' ask for neither"
    local manifest wanted name
    manifest=$(wrestool -x --raw --type=24 --name=1 "$folder/Plomtrix-explorer.exe")
    sed -n '/<dependency>/,/<\/dependency>/p' <<<"$manifest" | grep -q -F \
        '<assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>' ||
        fail "the Explorer program's manifest lacks the common controls 6: $manifest"
    for wanted in '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>' \
        '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>' \
        '>true</longPathAware>'; do
        sed -n '/<windowsSettings>/,/<\/windowsSettings>/p' <<<"$manifest" | grep -q -F "$wanted" ||
            fail "the Explorer program's manifest lacks $wanted: $manifest"
    done
    for name in Plomtrix Plomtrix-decode; do
        manifest=$(wrestool -x --raw --type=24 --name=1 "$folder/$name.exe")
        grep -q -e dependency -e dpiAware <<<"$manifest" && fail "$name asks for more than a console program: $manifest"
    done
    return 0
}

# Runs every test of the Explorer program installed at $1 (a Windows path).
explorer_program_tests() {
    explorer=$1
    x86_64-w64-mingw32-g++ -O2 -municode -static -o "$scratch/other.exe" "$source/tests/windows/windows_other_program.cpp"
    # A program kept running all along keeps Wine's own (its services, the desktop) running too:
    # they end a moment after the last program does, and the desktop then takes ten seconds to
    # start again.
    printf 'gardé' > "$scratch/kept"
    wine "$scratch/other.exe" hold "$(windows_path "$scratch/kept")" 3600000 >/dev/null &
    local keeper=$!
    # What the folders where programs leave temporary files hold: the user's and the system's.
    user_temporary=$(wine winepath -u "$(wine cmd /c 'echo %TEMP%' | tr -d '\r')")
    temporary_folders() { find "$user_temporary" "$WINEPREFIX/drive_c/windows/temp" | sort; }
    mkdir "$scratch/expected"

    explorer_manifests
    explorer_usage
    explorer_converts
    explorer_convert_boxes
    explorer_copies
    explorer_pastes_together
    explorer_decodes
    explorer_pastes
    kill "$keeper"
    wait "$keeper" 2>/dev/null || true
}
