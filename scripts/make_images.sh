#!/bin/sh
# Draws the main window's pictures (32 x 32) and the print preview's bar
# (24 x 24, with a 32 x 32 magnifier cursor) into resources/images/.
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

# TOP: skip to the first page, a bar and two left triangles.
$IM -size 24x24 xc:none -fill '#3a6ab0' -stroke '#1f3f7a' \
  -draw 'rectangle 3,5 5,18' \
  -draw 'polygon 13,5 13,18 6.5,11.5' -draw 'polygon 20,5 20,18 13.5,11.5' \
  PNG32:$out/TOP.png

# PREVIOUS: one page back.
$IM -size 24x24 xc:none -fill '#3a6ab0' -stroke '#1f3f7a' \
  -draw 'polygon 16,4 16,19 7,11.5' \
  PNG32:$out/PREVIOUS.png

# NEXT: one page on.
$IM -size 24x24 xc:none -fill '#3a6ab0' -stroke '#1f3f7a' \
  -draw 'polygon 7,4 7,19 16,11.5' \
  PNG32:$out/NEXT.png

# BOTTOM: skip to the last page, two right triangles and a bar.
$IM -size 24x24 xc:none -fill '#3a6ab0' -stroke '#1f3f7a' \
  -draw 'polygon 3,5 3,18 9.5,11.5' -draw 'polygon 10,5 10,18 16.5,11.5' \
  -draw 'rectangle 18,5 20,18' \
  PNG32:$out/BOTTOM.png

# ZOOM: a magnifying glass, a light lens with a glint, handle to the bottom right.
$IM -size 24x24 xc:none \
  -stroke '#1f3f7a' -strokewidth 4 -draw 'line 14,14 20,20' \
  -fill '#dbe8f7' -strokewidth 2 -draw 'circle 9,9 9,2.5' \
  -stroke white -strokewidth 1 -fill none -draw 'arc 5,5 13,13 190,260' \
  PNG32:$out/ZOOM.png

# SAVEPDF: a sheet with a folded corner and a red PDF band.
$IM -size 24x24 xc:none \
  -fill white -stroke '#555555' -draw 'polygon 4,1 15,1 20,6 20,22 4,22' \
  -fill '#dddddd' -draw 'polygon 15,1 15,6 20,6' \
  -stroke '#5577aa' -draw 'line 7,6 12,6' -draw 'line 7,9 17,9' \
  -fill '#c0392b' -stroke none -draw 'rectangle 1,12 22,19' \
  +antialias -fill white \
  -draw 'rectangle 6,14 6,18' -draw 'rectangle 7,14 8,14' -draw 'rectangle 8,15 8,15' -draw 'rectangle 7,16 8,16' \
  -draw 'rectangle 10,14 10,18' -draw 'rectangle 11,14 11,14' -draw 'rectangle 11,18 11,18' -draw 'rectangle 12,15 12,17' \
  -draw 'rectangle 14,14 14,18' -draw 'rectangle 15,14 16,14' -draw 'rectangle 15,16 15,16' \
  PNG32:$out/SAVEPDF.png

# SENDMAIL: a closed envelope, seen from the back.
$IM -size 24x24 xc:none \
  -fill '#fdf6d8' -stroke '#555555' -draw 'rectangle 1,5 22,18' \
  -fill none -draw 'polyline 1,5 11.5,13 22,5' -draw 'line 1,18 9,11' -draw 'line 22,18 14,11' \
  PNG32:$out/SENDMAIL.png

# EXIT: an open door with a red arrow walking out of it.
$IM -size 24x24 xc:none \
  -fill '#3b3b3b' -stroke '#555555' -draw 'rectangle 2,2 13,21' \
  -fill '#c8962e' -stroke '#7a5a16' -draw 'polygon 2,2 9,5 9,23 2,21' \
  -fill '#7a5a16' -stroke none -draw 'circle 7.5,13 7.5,12' \
  -stroke '#c0392b' -strokewidth 3 -draw 'line 11,12 18,12' \
  -fill '#c0392b' -strokewidth 1 -draw 'polygon 17,7 22.5,12 17,17' \
  PNG32:$out/EXIT.png

# ZOOMCUR: the same magnifier as a mouse cursor; the dark rim shows it on
# white and grey pages alike, the hot spot is the lens centre at 12,12.
$IM -size 32x32 xc:none \
  -stroke '#1f3f7a' -strokewidth 4 -draw 'line 18,18 27,27' \
  -fill '#dbe8f7' -strokewidth 2 -draw 'circle 12,12 12,4' \
  -stroke white -strokewidth 1 -fill none -draw 'arc 7,7 17,17 190,260' \
  PNG32:$out/ZOOMCUR.png
