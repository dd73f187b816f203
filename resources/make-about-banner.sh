#!/bin/bash
# Draws the About box banner (360 x 50): a dark blue to teal band with a small
# network of hosts on the left and the product name. Run once from the
# repository root; the JPEG it writes is committed next to this script.
set -euo pipefail
cd "$(dirname "$0")"

font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
convert -size 50x360 gradient:'#0b2447'-'#19857b' -rotate 90 \
    -stroke '#9fe3d8' -strokewidth 1.5 \
    -draw 'line 18,25 40,12' -draw 'line 18,25 40,38' -draw 'line 40,12 62,25' \
    -draw 'line 40,38 62,25' -draw 'line 62,25 84,25' \
    -stroke none -fill '#e8fff9' \
    -draw 'circle 18,25 22,25' -draw 'circle 40,12 43,12' -draw 'circle 40,38 43,38' \
    -draw 'circle 62,25 66,25' -draw 'circle 84,25 87,25' \
    -font "$font" -pointsize 20 -fill white -annotate +104+32 'Vantor IP Scanner' \
    -strip -quality 90 -sampling-factor 4:2:0 about-banner.jpg
