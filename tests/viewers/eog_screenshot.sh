#!/bin/sh
# Double-clicks a sample, the way a file manager does (gio open: the default application of
# the file's MIME type), with Eye of GNOME made that application and the loader and the MIME
# type registered as a user does it without root (a private loader cache in
# GDK_PIXBUF_MODULE_FILE, the MIME package in XDG_DATA_HOME, xdg-mime default). All of it
# runs under Xvfb, with screenshots of the screen until the picture appears pixel for pixel
# (find_picture); the last one is kept.
# usage: eog_screenshot.sh QUERY_LOADERS SYSTEM_MODULEDIR LOADER MIME_XML FIND_PICTURE SAMPLE.vkt SAMPLE.bmp OUT.png
set -eu
query=$1
system_moduledir=$2
loader=$3
mime_xml=$4
find_picture=$5
sample=$6
bitmap=$7
out=$8

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/data/mime/packages" "$scratch/files"

# The system's loaders and ours, so eog keeps every other format (and its icons).
"$query" "$system_moduledir"/*.so "$loader" >"$scratch/loaders.cache"
cp "$mime_xml" "$scratch/data/mime/packages/"
update-mime-database "$scratch/data/mime"
cp "$sample" "$scratch/files/"

export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_DATA_DIRS=/usr/share
export XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache"
export GDK_PIXBUF_MODULE_FILE="$scratch/loaders.cache" GSETTINGS_BACKEND=memory
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
unset WAYLAND_DISPLAY
xdg-mime default org.gnome.eog.desktop image/x-vesk-title
default=$(xdg-mime query default image/x-vesk-title)
[ "$default" = org.gnome.eog.desktop ] || { echo "default application: $default" >&2; exit 1; }

cat >"$scratch/session" <<'SESSION'
#!/bin/sh
# Runs inside the X server: opens the file, screenshots every half second for 30 seconds.
# The viewer ends with the X server.
gio open "$1" >"$4/eog.log" 2>&1
found=1
tries=0
while [ $tries -lt 60 ]; do
    sleep 0.5
    tries=$((tries + 1))
    import -window root "$3" 2>/dev/null || continue
    if "$5" "$3" "$2"; then found=0; break; fi
done
exit $found
SESSION

status=0
xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- \
    sh "$scratch/session" "$scratch/files/$(basename "$sample")" "$bitmap" "$out" "$scratch" \
    "$find_picture" || status=$?
if [ $status -ne 0 ]; then
    echo "the picture did not appear; output of gio open:" >&2
    cat "$scratch/eog.log" >&2 || true
fi
exit $status
