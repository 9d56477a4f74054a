#!/bin/sh
# Double-clicks a sample, the way a file manager does (gio open: the default application of
# the file's MIME type), with the viewer of DESKTOP_ID made that application and the plug-ins
# and the MIME type registered as a user does it without root (a private loader cache in
# GDK_PIXBUF_MODULE_FILE, the Qt plug-in folders in QT_PLUGIN_PATH, the MIME package in
# XDG_DATA_HOME, xdg-mime default). All of it runs under Xvfb, with screenshots of the screen
# until the picture appears pixel for pixel (find_picture); the last one is kept.
# usage: viewer_screenshot.sh DESKTOP_ID QUERY_LOADERS SYSTEM_MODULEDIR LOADER QT_PLUGIN_PATH
#                             MIME_XML FIND_PICTURE SAMPLE.vkt SAMPLE.bmp OUT.png
set -eu
desktop_id=$1
query=$2
system_moduledir=$3
loader=$4
qt_plugin_path=$5
mime_xml=$6
find_picture=$7
sample=$8
bitmap=$9
out=${10}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/data/mime/packages" "$scratch/files"

# The system's loaders and ours, so the viewer keeps every other format (and its icons).
"$query" "$system_moduledir"/*.so "$loader" >"$scratch/loaders.cache"
cp "$mime_xml" "$scratch/data/mime/packages/"
update-mime-database "$scratch/data/mime"
cp "$sample" "$scratch/files/"

export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_DATA_DIRS=/usr/share
export XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache"
export GDK_PIXBUF_MODULE_FILE="$scratch/loaders.cache" QT_PLUGIN_PATH="$qt_plugin_path"
export GSETTINGS_BACKEND=memory XDG_RUNTIME_DIR="$scratch"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
unset WAYLAND_DISPLAY
xdg-mime default "$desktop_id" image/x-vesk-title
default=$(xdg-mime query default image/x-vesk-title)
[ "$default" = "$desktop_id" ] || { echo "default application: $default" >&2; exit 1; }

cat >"$scratch/session" <<'SESSION'
#!/bin/sh
# Runs inside the X server: opens the file, screenshots every half second for 30 seconds.
# The viewer ends with the X server.
gio open "$1" >"$4/open.log" 2>&1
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
    cat "$scratch/open.log" >&2 || true
fi
exit $status
