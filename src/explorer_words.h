// The Explorer program's words, each spelled here once, in French as its menu entries are:
// what each action did, and for each cause of a failure, its words and the next step. The
// console programs keep theirs in messages.h; the boxes only look these up.
#pragma once

#include "messages.h"
#include "windows_names.h"

// What the Explorer program does with the files it is given, or, pasting, with a folder.
enum class action { convert, copy, decode, paste };

// A box's title, the action's menu entry, and what it did, in words that take the number of
// files done (%1) and given (%2): for a paste, the files written and the declarations found.
struct action_words {
    action what;
    const wchar_t* title;
    const wchar_t* one_not_done;  // the one file given
    const wchar_t* none_done;     // of several
    const wchar_t* one_done;      // of several
    const wchar_t* some_done;
};

constexpr action_words actions[] = {
    {action::convert, L"Convertir avec Plomtrix", L"Le fichier n'a pas été converti.",
     L"Aucun des %2 fichiers n'a été converti.",
     L"1 fichier sur %2 converti : son tolpurk_<fichier>.txt est à côté de lui.",
     L"%1 fichiers sur %2 convertis : chaque tolpurk_<fichier>.txt est à côté de son fichier."},
    {action::copy, L"Copier la déclaration", L"Rien n'a été copié : le presse-papiers garde ce qu'il contenait.",
     L"Aucun des %2 fichiers n'a été copié : le presse-papiers garde ce qu'il contenait.",
     L"1 fichier sur %2 copié dans le presse-papiers, prêt à coller (Ctrl+V).",
     L"%1 fichiers sur %2 copiés dans le presse-papiers, prêts à coller ensemble (Ctrl+V)."},
    {action::decode, L"Décoder avec Plomtrix", L"Le fichier n'a pas été décodé.",
     L"Aucun des %2 fichiers n'a été décodé.", L"1 fichier sur %2 décodé, à côté de son texte.",
     L"%1 fichiers sur %2 décodés, chacun à côté de son texte."},
    {action::paste, L"Coller le fichier ici", L"Aucun fichier n'a été écrit dans le dossier.",
     L"Aucun des %2 fichiers n'a été écrit dans le dossier.", L"1 fichier sur %2 écrit dans le dossier.",
     L"%1 fichiers sur %2 écrits dans le dossier."},
};

// Why a file was not done.
enum class cause {
    missing,
    folder,
    device,
    access_denied,
    in_use,
    read_failed,
    earlier_output_read_only,
    folder_in_the_way,
    folder_refuses,
    earlier_output_in_use,
    write_failed,
    original_there,
    text_refused,
    not_a_converter_output,
    too_big_alone,
    too_big_together,
    clipboard_busy,
    no_memory,
    // Pasting: the folder, the clipboard, then each declaration.
    paste_folder_missing,
    clipboard_no_text,
    no_declaration_pasted,
    unusable_file_name,
    unusable_variable_name,
    name_taken,
    same_name_twice,
    pasted_text_refused,
    paste_folder_refuses,
    paste_write_failed,
};

// A cause's words, %1 being the file's name (pasting: the folder, or the name of the file a
// declaration goes to) and %2 the other name, or the detail, it speaks of; then the next step.
struct cause_words {
    cause what;
    const wchar_t* words;
    const wchar_t* next_step;
};

constexpr cause_words causes[] = {
    {cause::missing, L"%1 : introuvable ; il a été déplacé, renommé ou supprimé.",
     L"Actualisez le dossier (F5), puis choisissez de nouveau le fichier."},
    {cause::folder, L"%1 : c'est un dossier, pas un fichier.",
     L"Ouvrez-le et choisissez les fichiers qu'il contient."},
    {cause::device, L"%1 : Windows réserve ce nom à un périphérique (CON, NUL, COM1…).",
     L"Renommez le fichier, puis recommencez."},
    {cause::access_denied, L"%1 : Windows vous en refuse la lecture.",
     L"Demandez le droit de le lire (Propriétés > Sécurité), ou travaillez sur une copie."},
    {cause::in_use, L"%1 : un autre programme l'a ouvert et en interdit la lecture.",
     L"Fermez-le dans ce programme, puis recommencez."},
    {cause::read_failed, L"%1 : sa lecture s'est interrompue.",
     L"Vérifiez que son disque, sa clé ou son partage réseau est toujours là, puis recommencez."},
    {cause::earlier_output_read_only,
     L"%1 : %2, écrit par une conversion précédente, est en lecture seule ; Plomtrix ne le remplace pas.",
     L"Décochez « Lecture seule » dans les propriétés de %2 (sous gestion de versions, extrayez-le d'abord) ou "
     L"supprimez-le, puis recommencez."},
    {cause::folder_in_the_way, L"%1 : un dossier nommé %2 occupe la place de sa déclaration.",
     L"Renommez ou déplacez ce dossier, puis recommencez."},
    {cause::folder_refuses, L"%1 : Windows refuse qu'un fichier soit créé dans son dossier.",
     L"Copiez-le dans un dossier à vous, Documents par exemple, et recommencez là."},
    {cause::earlier_output_in_use,
     L"%1 : %2, écrit par une conversion précédente, est ouvert dans un autre programme, qui empêche de le "
     L"remplacer.",
     L"Fermez %2 dans ce programme, puis recommencez."},
    {cause::write_failed, L"%1 : l'écriture de %2 a échoué ; le disque est peut-être plein, ou retiré.",
     L"Libérez de la place sur le disque, puis recommencez."},
    {cause::original_there,
     L"%1 : %2 existe déjà à côté de lui, et Plomtrix ne remplace jamais un fichier en décodant.",
     L"Déplacez ou renommez %2, puis recommencez."},
    {cause::text_refused, L"%1 : ce texte n'est plus la déclaration que Plomtrix a écrite (%2).",
     L"Corrigez-le à cet endroit, ou convertissez de nouveau le fichier d'origine."},
    {cause::not_a_converter_output,
     L"%1 : son nom ne dit pas de quel fichier il vient ; « Décoder » attend un texte nommé tolpurk_<fichier>.txt.",
     L"Renommez-le ainsi, ou décodez-le dans une console avec Plomtrix-decode, qui vous laisse choisir le nom."},
    {cause::too_big_alone, L"%1 : trop grand pour le presse-papiers, qui en prend %2 au plus.",
     L"Convertissez-le plutôt (« Convertir avec Plomtrix ») : sa déclaration ira dans un fichier, sans limite."},
    {cause::too_big_together, L"%1 : avec les fichiers copiés avant lui, le presse-papiers dépasserait %2.",
     L"Copiez-le à part, ou convertissez-le (« Convertir avec Plomtrix »)."},
    {cause::clipboard_busy, L"Le presse-papiers est resté occupé par un autre programme.",
     L"Réessayez dans un instant."},
    {cause::no_memory, L"La mémoire manque.",
     L"Fermez d'autres programmes, ou prenez moins de fichiers à la fois, puis recommencez."},
    {cause::paste_folder_missing, L"%1 : ce dossier est introuvable, ou ce n'est pas un dossier.",
     L"Cliquez droit sur un dossier, ou sur le fond d'un dossier ouvert, puis recommencez."},
    {cause::clipboard_no_text, L"Le presse-papiers ne contient pas de texte.",
     L"Dans votre éditeur, sélectionnez la déclaration et copiez-la (Ctrl+C), puis recommencez."},
    {cause::no_declaration_pasted,
     L"Le texte du presse-papiers ne contient aucune ligne « nom est une chaîne=... ».",
     L"Dans votre éditeur, copiez la déclaration entière, de cette ligne à son dernier guillemet, puis "
     L"recommencez."},
    // The comment line's marks are held together by no-break spaces, so that a box never breaks
    // them across two lines; its reading takes them as spaces.
    {cause::unusable_file_name,
     L"« %1 », le nom que donne sa ligne «\u00A0//\u00A0Plomtrix\u00A0:\u00A0fichier\u00A0», n'est pas celui d'un "
     L"fichier de ce dossier : %2.",
     L"Corrigez ce nom dans votre éditeur, ou supprimez cette ligne pour que le fichier prenne le nom de sa "
     L"variable ; copiez de nouveau, puis recommencez."},
    {cause::unusable_variable_name,
     L"« %1 », le nom tiré de sa variable, n'est pas celui d'un fichier de ce dossier : %2.",
     L"Dans votre éditeur, ajoutez au-dessus de la déclaration une ligne "
     L"//\u00A0Plomtrix\u00A0:\u00A0fichier\u00A0\"nom\" qui donne un autre nom ; copiez de nouveau, puis recommencez."},
    {cause::name_taken, L"%1 : un fichier ou un dossier de ce nom est déjà là ; Plomtrix ne remplace jamais rien.",
     L"Déplacez ou renommez %1, puis recommencez ; ou collez dans un autre dossier."},
    {cause::same_name_twice,
     L"%1 : une déclaration plus haut dans le texte copié a déjà donné ce fichier ; Plomtrix ne le remplace pas.",
     L"Copiez cette déclaration seule, et collez-la dans un autre dossier."},
    {cause::pasted_text_refused,
     L"%1 : sa déclaration n'est plus celle que Plomtrix a écrite ; dans le texte copié, %2.",
     L"Corrigez-la à cet endroit dans votre éditeur, copiez de nouveau, puis recommencez."},
    {cause::paste_folder_refuses, L"%1 : Windows refuse qu'un fichier soit créé dans ce dossier.",
     L"Collez dans un dossier à vous, Documents par exemple."},
    {cause::paste_write_failed, L"%1 : son écriture a échoué ; le disque est peut-être plein, ou retiré.",
     L"Libérez de la place sur le disque, puis recommencez."},
};

// Why a name read from pasted text cannot be a file of the folder: the words of each fault
// of windows_names.h, after the name.
struct name_fault_words {
    file_name_fault what;
    const wchar_t* words;
};

constexpr name_fault_words name_faults[] = {
    {file_name_fault::empty, L"il est vide"},
    {file_name_fault::path, L"c'est un chemin (\\, /, . ou ..), qui mènerait hors du dossier"},
    {file_name_fault::colon, L"il contient « : », qui désignerait un lecteur ou un flux caché d'un autre fichier"},
    {file_name_fault::forbidden_character,
     L"il contient un caractère que Windows refuse dans un nom (* ? \" < > | ou un caractère de contrôle)"},
    {file_name_fault::device, L"Windows réserve ce nom à un périphérique (CON, NUL, COM1…)"},
    {file_name_fault::trailing_dot_or_space, L"il finit par un point ou une espace, que Windows enlèverait"},
    {file_name_fault::too_long, L"il dépasse 255 caractères, le plus long nom qu'un dossier prenne"},
};

// The clipboard's limit, %1 being its size in MiB.
constexpr wchar_t clipboard_limit_words[] = L"%1 Mo";

// Where the decoder refused a text, %1 and %2 being the line and the column, before what was
// expected there.
constexpr wchar_t refusal_place_words[] = L"ligne %1, colonne %2 : ";

// What the decoder expected where it refused a text: its console words, and the box's.
struct expectation_words {
    const char* console;
    const wchar_t* words;
};

constexpr expectation_words expectations[] = {
    {expected_opening_quote, L"guillemet ouvrant attendu"},
    {expected_closing_quote, L"guillemet fermant attendu"},
    {expected_hex_digit, L"chiffre hexadécimal attendu"},
    {expected_second_hex_digit, L"second chiffre hexadécimal attendu"},
    {expected_comma, L"virgule attendue"},
    {expected_group_after_comma, L"groupe de deux chiffres attendu après la virgule"},
    {expected_plus_or_line_end, L"+ ou fin de ligne attendu"},
    {expected_dots_after_plus, L"... attendu après +"},
    {expected_line_end_after_dots, L"fin de ligne attendue après ..."},
};

// Where no declaration was found: the Explorer program reads a text's first one.
constexpr wchar_t no_declaration_words[] = L"aucune ligne « nom est une chaîne=... »";

// The failures a box shows at most, so that it fits a laptop's screen at 150 %, and the words
// for the others (%1 of them).
constexpr std::size_t most_failures_shown = 5;
constexpr wchar_t one_more_failure[] = L"… et 1 autre fichier.";
constexpr wchar_t more_failures[] = L"… et %1 autres fichiers.";

// The box shown when the program is started with no file, by a double-click say.
constexpr wchar_t usage_title[] = L"Plomtrix";
constexpr wchar_t usage_summary[] = L"Plomtrix travaille sur les fichiers que vous lui donnez.";
constexpr wchar_t usage_details[] =
    L"Cliquez droit sur un fichier, ou sur plusieurs (sous Windows 11 : « Afficher d'autres options »), puis :\n"
    L"• « Convertir avec Plomtrix » écrit sa déclaration dans tolpurk_<fichier>.txt, à côté de lui ;\n"
    L"• « Copier la déclaration » la met dans le presse-papiers, prête à coller (Ctrl+V) ;\n"
    L"• « Décoder avec Plomtrix », sur un tolpurk_<fichier>.txt, redonne le fichier d'origine.\n"
    L"Sur un dossier, ou le fond d'un dossier ouvert, « Coller le fichier ici » y écrit le fichier de chaque "
    L"déclaration copiée dans votre éditeur.\n\n"
    L"Ces entrées viennent avec l'installation (.msi). Sans elle, déposez des fichiers sur Plomtrix-explorer.exe "
    L"pour les convertir, ou sur un raccourci vers « Plomtrix-explorer.exe /copier » pour copier leurs "
    L"déclarations ; un dossier déposé sur un raccourci vers « Plomtrix-explorer.exe /coller » reçoit les fichiers "
    L"des déclarations copiées.\n\n"
    L"En ligne de commande : Plomtrix-explorer [/copier | /decoder] <fichier>…, ou /coller <dossier>\n"
    L"Le guide : LISEZMOI.txt, à côté du programme.";
