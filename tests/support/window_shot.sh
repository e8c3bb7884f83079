# Sourced by the shell tests that look at a real window.
# window_drawn WID FILE: a picture of the window into FILE; true when it shows
# more than a blank background (over 16 colours: a frame has been drawn).
window_drawn() {
  import -window "$1" "$2" 2>/dev/null && [ "$(convert "$2" -format '%k' info:)" -gt 16 ]
}
