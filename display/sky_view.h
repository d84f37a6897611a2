#pragma once
// The sky view (the grave key): the sky picture shown until a key with a character is pressed,
// in whichever picture the frame loop shows. Decided here for both pictures: in HD (when the
// machine offers a frame buffer now) the picture's top-left 320 x 200 scaled smoothly to the
// whole frame buffer, drawn again only when the frame buffer is new or of another size than
// last time; in the classic picture its top-left 320 x 200 copied over the screen (clipped to
// the picture when it is smaller, the rest black), once.
#include <cstdint>

// Where the sky view is shown.
enum sky_place : uint8_t { sky_nowhere, sky_on_screen, sky_in_lfb };

// Shows the sky view where it belongs now, called when it starts (last = sky_nowhere) and after
// every look at the keyboard while it waits, with where it was shown last; returns where it is
// shown now.
sky_place sky_view_show(sky_place last);
