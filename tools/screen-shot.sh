# Sourced by the window checks (tools/check-package.sh, tools/check-windows.sh): what a grab of
# the virtual display shows.

# The colour the 3D view is cleared to.
VIEW_BACKGROUND='#0E0F12'
# The colour of the one primary button and of selected rows.
ACCENT='#FFA820'

# view_shares SHOT CROP: two numbers, the share of CROP (WxH+X+Y) of the picture SHOT in the view's
# clear colour and the share in anything else, the model.
view_shares() {
  local shot=$1 crop=$2 convert=convert
  [ -x /usr/bin/convert ] && convert=/usr/bin/convert
  local background model
  background=$($convert "$shot" -crop "$crop" +repage -fuzz 3% -fill black +opaque "$VIEW_BACKGROUND" \
    -fill white -opaque "$VIEW_BACKGROUND" -format '%[fx:mean]' info:)
  model=$($convert "$shot" -crop "$crop" +repage -fuzz 3% -fill white +opaque "$VIEW_BACKGROUND" \
    -fill black -opaque "$VIEW_BACKGROUND" -format '%[fx:mean]' info:)
  echo "$background $model"
}

# shows_model BACKGROUND MODEL: whether those shares are a model drawn on the view.
shows_model() {
  awk -v b="$1" -v m="$2" 'BEGIN { exit !(b > 0.3 && m > 0.02) }'
}
