#pragma once

// Moves the mouse pointer to a point of the screen (root-window coordinates), as if the user
// had moved it. False when no display is open.
bool warp_pointer_to(int screen_x, int screen_y);
