// Colour times texture with alpha blending, no lighting; fogged.
#pragma source Unlit
#pragma queue 3000
#pragma blend alpha
#pragma zwrite off
