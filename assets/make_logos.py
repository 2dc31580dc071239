#!/usr/bin/env python3
"""Writes logo.svg (the maker, "Tolvanic"), product_logo.svg (the product, "Halvorn") and
icon.svg (the application's icon: the product's mark on a square).

The wordmarks are set in Poppins SemiBold (SIL OFL 1.1, from the npm package in
node_modules/) and written out as plain paths, because JUCE's SVG parser does not render
<text> with web fonts. The marks are simple shapes. The SVG files are committed; run this
only to change the artwork (it needs fontTools: Debian's python3-fonttools):

    cd assets && npm ci && /usr/bin/python3 make_logos.py
"""

from pathlib import Path

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

HERE = Path(__file__).resolve().parent
FONT = HERE / "node_modules/@expo-google-fonts/poppins/600SemiBold/Poppins_600SemiBold.ttf"

WHITE = "#ffffff"
MINT = "#87ffd1"

# Pair adjustments in font units (Poppins' own kerning is in GPOS; these few pairs are
# all the two words need).
KERNING = {("T", "o"): -55, ("l", "v"): -10, ("a", "v"): -15, ("v", "a"): -15, ("v", "o"): -10}


class Fmt:
    @staticmethod
    def num(value):
        text = f"{value:.2f}".rstrip("0").rstrip(".")
        return "0" if text in ("-0", "") else text


def word_path(font, text, size, x, baseline, tracking=0.0):
    """SVG path data of `text` at `size` px with its origin at (x, baseline)."""
    glyph_set = font.getGlyphSet()
    cmap = font.getBestCmap()
    upm = font["head"].unitsPerEm
    scale = size / upm
    pen = SVGPathPen(glyph_set, ntos=Fmt.num)
    cursor = x
    previous = None

    for char in text:
        name = cmap[ord(char)]
        if previous is not None:
            cursor += KERNING.get((previous, char), 0) * scale
        glyph_set[name].draw(TransformPen(pen, (scale, 0, 0, -scale, cursor, baseline)))
        cursor += font["hmtx"][name][0] * scale + tracking
        previous = char

    return pen.getCommands(), cursor - tracking


def word_width(font, text, size, tracking=0.0):
    return word_path(font, text, size, 0.0, 0.0, tracking)[1]


def svg(width, height, body):
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}">\n{body}</svg>\n'
    )


def baseline_for(font, size, height):
    """Baseline that centres the capitals vertically."""
    cap = font["OS/2"].sCapHeight / font["head"].unitsPerEm * size
    return height / 2 + cap / 2


def maker_logo(font):
    width, height = 98, 25
    # The wordmark fills the space right of the mark, 5 px after it.
    text_left, text_right = 22.0, width - 0.5
    size = (text_right - text_left) / word_width(font, "Tolvanic", 1.0)
    # Mark: a ring with a short bar through its upper half, a nod to a "T" and to a
    # meter's needle; 17 px across, vertically centred.
    d, cx, cy = 17.0, 8.5, 12.5
    ring = (
        f'<circle cx="{Fmt.num(cx)}" cy="{Fmt.num(cy)}" r="{Fmt.num(d / 2 - 1.1)}" fill="none" '
        f'stroke="{WHITE}" stroke-width="2.2"/>\n'
    )
    bar = (
        f'<path d="M{Fmt.num(cx - 4.2)} {Fmt.num(cy - 2.1)}H{Fmt.num(cx + 4.2)}'
        f'M{Fmt.num(cx)} {Fmt.num(cy - 2.1)}V{Fmt.num(cy + 4.6)}" fill="none" stroke="{WHITE}" '
        f'stroke-width="2.2" stroke-linecap="round"/>\n'
    )
    path, _ = word_path(font, "Tolvanic", size, text_left, baseline_for(font, size, height))
    return svg(width, height, ring + bar + f'<path fill="{WHITE}" d="{path}"/>\n')


def clipped_wave():
    """The mark: one period of a sine whose peaks are clipped flat, in mint, 1.2 to 15.6
    across and 7 to 18 down."""
    top, bottom, mid = 7.0, 18.0, 12.5
    wave = (
        f"M1.2 {Fmt.num(mid)}C2.2 {Fmt.num(top + 1.6)} 2.6 {Fmt.num(top)} 4 {Fmt.num(top)}"
        f"H5.6C7 {Fmt.num(top)} 7.4 {Fmt.num(top + 1.6)} 8.4 {Fmt.num(mid)}"
        f"C9.4 {Fmt.num(bottom - 1.6)} 9.8 {Fmt.num(bottom)} 11.2 {Fmt.num(bottom)}"
        f"H12.8C14.2 {Fmt.num(bottom)} 14.6 {Fmt.num(bottom - 1.6)} 15.6 {Fmt.num(mid)}"
    )
    return (
        f'<path d="{wave}" fill="none" stroke="{MINT}" stroke-width="2.2" '
        f'stroke-linecap="round" stroke-linejoin="round"/>\n'
    )


def icon():
    """The application icon: the mark, centred on a square in the editor's colours."""
    side = 24
    background = (
        '<defs><linearGradient id="b" x1="0" y1="0" x2="0" y2="1">'
        '<stop offset="0" stop-color="#2d2d4d"/><stop offset="1" stop-color="#143c3c"/>'
        "</linearGradient></defs>\n"
        f'<rect width="{side}" height="{side}" rx="5" fill="url(#b)"/>\n'
    )
    # The wave's middle, (8.4, 12.5), to the square's.
    mark = f'<g transform="translate(3.6 -0.5)">{clipped_wave().rstrip()}</g>\n'
    return svg(side, side, background + mark)


def product_logo(font):
    width, height = 77, 25
    size = 14.6
    mark = clipped_wave()
    text_width = word_width(font, "Halvorn", size)
    x = width - 0.3 - text_width
    path, _ = word_path(font, "Halvorn", size, x, baseline_for(font, size, height))
    return svg(width, height, mark + f'<path fill="{WHITE}" d="{path}"/>\n')


def main():
    font = TTFont(FONT)
    (HERE / "logo.svg").write_text(maker_logo(font))
    (HERE / "product_logo.svg").write_text(product_logo(font))
    (HERE / "icon.svg").write_text(icon())


if __name__ == "__main__":
    main()
