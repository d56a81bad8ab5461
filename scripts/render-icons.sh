#!/usr/bin/env bash
# Renders the committed PNG icon set from icons/kelvarine.svg (run after editing the drawing).
set -euo pipefail
cd "$(dirname "$0")/../icons"
for size in 32 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" kelvarine.svg -o "kelvarine-$size.png"
done
