// The Explorer program's words, each spelled here once, in French as its menu entries are:
// what each action did, and for each cause of a failure, its words and the next step. The
// console programs keep theirs in messages.h; the boxes only look these up.
#pragma once

#include "messages.h"

// What the Explorer program does with the files it is given.
enum class action { convert, copy, decode };

// A box's title, the action's menu entry, and what it did, in words that take the number of
// files done (%1) and given (%2).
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
};

// A cause's words, %1 being the file's name and %2 the other name, or the detail, it speaks
// of; then the next step.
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
    L"• « Décoder avec Plomtrix », sur un tolpurk_<fichier>.txt, redonne le fichier d'origine.\n\n"
    L"Ces entrées viennent avec l'installation (.msi). Sans elle, déposez des fichiers sur Plomtrix-explorer.exe "
    L"pour les convertir, ou sur un raccourci vers « Plomtrix-explorer.exe /copier » pour copier leurs "
    L"déclarations.\n\n"
    L"En ligne de commande : Plomtrix-explorer [/copier | /decoder] <fichier>…\n"
    L"Le guide : LISEZMOI.txt, à côté du programme.";
