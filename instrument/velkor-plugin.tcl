# The instrument panel's GUI plugin: Pd loads it from the instrument's folder (a folder on
# its search path). It tells the patch when the mouse button is released, so that a panel
# button is held for as long as the mouse is pressed on it (velkor_press).
bind all <ButtonPress-1> {+pdsend "velkor-mouse-holds 1"}
bind all <ButtonRelease-1> {+pdsend "velkor-mouse-up bang"}
