# Run by CPack on the files staged for the Windows zip: signs the programs, stripped already,
# when a code-signing certificate is given (cmake/sign_windows.sh).
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe")
execute_process(COMMAND bash ${CPACK_SIGN_SCRIPT} ${programs} COMMAND_ERROR_IS_FATAL ANY)
