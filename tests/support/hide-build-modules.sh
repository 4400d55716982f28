# Sourced by the install checks: hiding FOLDER COMMAND... runs COMMAND with
# FOLDER (the build tree's device modules) under an empty tmpfs, in a mount
# namespace of its own, so that a client can only find the modules it was
# given. Where no mount namespace can be made (a container without the
# right), COMMAND runs as it is: the checks have shown by then that nothing
# installed names the build tree.
hiding() {
  hidden_folder=$1
  shift
  if unshare -m sh -c 'mount -t tmpfs none "$1"' - "$hidden_folder" 2>/dev/null; then
    unshare -m sh -c 'mount -t tmpfs none "$1" && [ -z "$(ls "$1")" ] && shift && exec "$@"' \
      - "$hidden_folder" "$@"
  else
    "$@"
  fi
}
