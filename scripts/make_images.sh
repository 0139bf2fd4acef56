#!/bin/sh
# Draws the main window's pictures (32 x 32) into resources/images/.
# Run from the repository root after changing a drawing; the PNGs are
# committed, so building the program never needs ImageMagick.
set -eu
IM=convert-im6.q16
command -v "$IM" >/dev/null 2>&1 || IM=convert
out=resources/images

# ICONA: scales of justice on a blue tile.
$IM -size 32x32 xc:none -fill '#1f3f7a' -draw 'roundrectangle 0,0 31,31 5,5' \
  -stroke '#f2d36b' -strokewidth 2 -fill none \
  -draw 'line 16,5 16,26' -draw 'line 6,9 26,9' -draw 'line 10,27 22,27' \
  -strokewidth 1 -draw 'line 6,9 3,18' -draw 'line 6,9 9,18' \
  -draw 'line 26,9 23,18' -draw 'line 26,9 29,18' \
  -fill '#f2d36b' -draw 'arc 2,15 10,21 0,180' -draw 'arc 22,15 30,21 0,180' \
  -draw 'circle 16,5 16,3' \
  PNG32:$out/ICONA.png

# PRATICHE: a case folder with a sheet sticking out.
$IM -size 32x32 xc:none \
  -fill '#c8962e' -stroke '#7a5a16' -draw 'polygon 2,8 12,8 14,11 29,11 29,28 2,28' \
  -fill white -stroke '#888888' -draw 'rectangle 6,5 25,22' \
  -stroke '#5577aa' -draw 'line 9,9 22,9' -draw 'line 9,12 22,12' -draw 'line 9,15 18,15' \
  -fill '#e8b64a' -stroke '#7a5a16' -draw 'polygon 1,14 30,14 29,28 2,28' \
  PNG32:$out/PRATICHE.png

# SCHEDE: an index card with a person.
$IM -size 32x32 xc:none \
  -fill '#fdf6d8' -stroke '#6a6a6a' -draw 'roundrectangle 1,5 30,27 2,2' \
  -fill '#3a6ab0' -stroke none -draw 'circle 9,12 9,9' -draw 'ellipse 9,23 6,5 180,360' \
  -stroke '#6a6a6a' -draw 'line 17,10 27,10' -draw 'line 17,14 27,14' \
  -draw 'line 17,18 27,18' -draw 'line 17,22 24,22' \
  PNG32:$out/SCHEDE.png

# AGENDA: a calendar page with rings, a red band and day squares.
$IM -size 32x32 xc:none \
  -fill white -stroke '#555555' -draw 'rectangle 2,4 29,29' \
  -fill '#c0392b' -stroke '#555555' -draw 'rectangle 2,4 29,10' \
  -fill '#333333' -stroke none -draw 'rectangle 8,2 9,7' -draw 'rectangle 22,2 23,7' \
  -fill '#7a8ca8' \
  -draw 'rectangle 5,13 8,16' -draw 'rectangle 11,13 14,16' -draw 'rectangle 17,13 20,16' -draw 'rectangle 23,13 26,16' \
  -draw 'rectangle 5,19 8,22' -draw 'rectangle 11,19 14,22' -draw 'rectangle 23,19 26,22' \
  -draw 'rectangle 5,25 8,27' -draw 'rectangle 11,25 14,27' -draw 'rectangle 17,25 20,27' \
  -fill '#c0392b' -draw 'rectangle 17,19 20,22' \
  PNG32:$out/AGENDA.png
