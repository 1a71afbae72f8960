#!/usr/bin/env bash
# Makes the small valid images the PNG, JPEG and GIF targets start from, so
# the fuzzer begins past the signature and header checks. Run from anywhere;
# needs ImageMagick's convert. The files are kept in the tree; rerun only to
# change them.
set -euo pipefail
cd "$(dirname "$0")"
rm -rf png_decoder jpeg_decoder gif_decoder
mkdir -p png_decoder jpeg_decoder gif_decoder
src="-size 7x5 gradient:red-blue"

# PNG: every colour type and depth libpng turns into BGRA, interlaced too.
convert $src -colorspace Gray -depth 1 png_decoder/grey1.png
convert $src -colorspace Gray -depth 16 png_decoder/grey16.png
convert $src -depth 8 PNG24:png_decoder/rgb8.png
convert $src -alpha set -channel A -evaluate set 50% +channel -depth 16 PNG64:png_decoder/rgba16.png
convert $src -colors 4 -transparent red PNG8:png_decoder/palette_trns.png
convert $src -colorspace Gray -alpha set -channel A -evaluate set 30% +channel png_decoder/grey_alpha.png
convert $src -interlace PNG PNG24:png_decoder/adam7.png

# JPEG: baseline (with the JFIF header the size scan looks for), grey,
# progressive, 4:2:0, restart intervals, CMYK.
convert -size 17x9 gradient:yellow-navy -quality 60 jpeg_decoder/baseline.jpg
convert -size 17x9 gradient:white-black -colorspace Gray -quality 60 jpeg_decoder/grey.jpg
convert -size 17x9 gradient:green-pink -interlace JPEG -quality 60 jpeg_decoder/progressive.jpg
convert -size 17x9 gradient:green-pink -sampling-factor 2x2 -quality 60 jpeg_decoder/subsampled.jpg
convert -size 17x9 gradient:green-pink -define jpeg:restart-interval=1 -quality 60 jpeg_decoder/restart.jpg
convert -size 17x9 gradient:green-pink -colorspace CMYK -quality 60 jpeg_decoder/cmyk.jpg

# The PNG whose text chunk declares a 2 GB length (a test fixture too).
cp ../../tests/fixtures/images/huge_text_chunk.png png_decoder/

# GIF: a still, a transparent still, an interlaced one, and an animation
# with each disposal.
convert -size 9x7 gradient:red-blue -colors 8 gif_decoder/still.gif
convert -size 9x7 gradient:red-blue -colors 8 -transparent red gif_decoder/transparent.gif
convert -size 9x7 gradient:red-blue -colors 8 -interlace GIF gif_decoder/interlaced.gif
convert -size 12x8 xc:white \
  \( -size 4x4 xc:red -set page +1+1 -set dispose None \) \
  \( -size 4x4 xc:lime -set page +5+2 -set dispose Background \) \
  \( -size 4x4 xc:blue -set page +7+3 -set dispose Previous \) \
  -delay 1 -loop 0 gif_decoder/anim.gif
