# Sourced by the sample scripts. $im is ImageMagick's command (magick, or
# convert in version 6).
if command -v magick >/dev/null 2>&1; then im=magick; else im=convert; fi

# start_samples SCRIPT FOLDER TOOL...: stops when a tool is missing, then
# makes FOLDER anew and works in it, with names read as UTF-8.
start_samples() {
  script=$1
  folder=$2
  shift 2
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$script: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  done
  rm -rf "$folder"
  mkdir -p "$folder"
  cd "$folder"
  export LC_ALL=C.UTF-8
}
