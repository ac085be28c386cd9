# The declaration's format for the shell scripts: sourced, never run.
# The declaration's length in bytes for an input of $1 bytes.
declaration_length() { if [ "$1" -eq 0 ]; then echo 45; else echo $((44 + 3 * $1 + 8 * ($1 / 20))); fi; }
# The declaration of the three bytes "ABC".
abc_declaration() { printf 'code_binaire_texte est une cha\356ne=...\r\n"41,42,43"\r\n\r\n'; }
