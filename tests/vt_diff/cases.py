"""Hand-written cases of the differential test: the faults the pane had
(each fixed to show what tmux shows), and the control functions, pen,
widths and resizes that programs use. A step is bytes to feed, or a new
size (rows, cols). PANE_CASES are what the pane on screen once showed
otherwise than tmux; the end-to-end run takes them with every case that
holds non-ASCII text."""

from collections import namedtuple

Case = namedtuple("Case", "name rows cols steps")

ESC = b"\x1b"
CSI = b"\x1b["


def lines(n, fmt=b"line%d"):
    return b"".join(fmt % i + b"\r\n" for i in range(1, n + 1))


def utf8(text):
    return text.encode()


FILLED = b"0123456789"  # fills a 10-column row

PANE_CASES = [
    Case("spacing vowel signs", 3, 40, [utf8("हि|\r\nहिन्दी தமிழ் ক্ষি|")]),
    Case("a one-column base and VS16", 2, 20, [utf8("☺️ ❤️ ✔️ ©️|")]),
    Case("keycaps", 2, 20, [utf8("1️⃣ #️⃣|")]),
    Case("a rainbow flag", 2, 20, [utf8("🏳️\u200d🌈|")]),
    Case("tmux passthrough in a DCS string", 2, 20, [b"a" + ESC + b"Ptmux;" + ESC + ESC + b"[31mX" + ESC + b"\\b|"]),
    Case("Arabic prepended marks before a letter", 2, 40,
         [utf8("\u0600\u0628|\u0601\u0628|\u0602\u0628|\u0603\u0628|\u0604\u0628|\u0605\u0628|"
               "\u06dd\u0628|\u08e2\u0628|")]),
    Case("Gurmukhi, Tamil, Malayalam, Sinhala", 2, 40, [utf8("ਗੁਰਮੁਖੀ ਪੰਜਾਬੀ தமிழ் மொழி മലയാളം සිංහල|")]),
]

CASES = PANE_CASES + [
    # The faults the pane had, side by side with tmux.
    Case("erase after a full row (grep --color)", 3, 45, [b"%045d" % 0 + CSI + b"Kk"]),
    Case("erase below after a full row", 3, 10, [FILLED + CSI + b"Jk"]),
    Case("erase characters after a full row", 3, 10, [FILLED + CSI + b"Xk"]),
    Case("insert characters after a full row", 3, 10, [FILLED + CSI + b"@k"]),
    Case("delete characters after a full row", 3, 10, [FILLED + CSI + b"Pk"]),
    Case("erase to the start after a full row", 3, 10, [FILLED + CSI + b"1Kk"]),
    Case("top's header row, then erase", 4, 45,
         [b"top - 10:00:01 up 1 day,  2 users,  load aver" + CSI + b"K\r\nTasks:" + CSI + b"K"]),
    Case("Devanagari, Tamil, Bengali", 4, 20,
         [utf8("हिन्दी|\r\nதமிழ்|\r\nক্ষি|\r\n")]),
    Case("a flag, a skin tone, a heart with VS16", 3, 20, [utf8("🇫🇷|👍🏽|❤️|")]),
    Case("the shell's line editor draws Devanagari", 3, 30,
         [utf8("> echo 'हिन्दी'") + CSI + b"6D" + CSI + b"K" + utf8("न्दी'")]),
    Case("a combining mark after an SGR", 2, 10, [b"e" + CSI + b"31m" + utf8("\u0301") + b"x"]),
    Case("a combining mark after a reset", 2, 10, [b"e" + CSI + b"0m" + utf8("\u0301") + b"x"]),
    Case("a combining mark after a cursor move", 2, 10, [b"ab" + CSI + b"D" + utf8("\u0301") + b"x"]),
    Case("a combining mark after an OSC and a saved cursor", 2, 10,
         [b"a" + ESC + b"]0;title\x07" + ESC + b"7" + CSI + b"H" + ESC + b"8" + utf8("\u0301")]),
    Case("a long line narrowed and widened", 5, 45, [b"x" * 30 + b"The quick brown fox jumps over the lazy dog",
                                                    (5, 41), (5, 45)]),
    Case("reflow with history", 3, 10, [b"1\r\n2\r\n3\r\n4\r\n5\r\nabcdefghijklmnop", (3, 5), (3, 10)]),
    Case("reflow keeps the cursor in its text", 5, 10, [b"abcdefghijklm" + CSI + b"2;2H", (5, 5)]),
    Case("thirty lines, then clear", 24, 20, [lines(30) + CSI + b"H" + CSI + b"2J"]),
    Case("clear with erase below from home", 24, 20, [lines(30) + CSI + b"H" + CSI + b"J"]),
    Case("clear keeps lines down to the last one written", 5, 10, [b"a\r\n\r\nb\r\n" + CSI + b"2J"]),
    Case("conceal", 2, 20, [CSI + b"8mhidden" + CSI + b"28m shown"]),
    Case("an SGR 38;5 without an index", 2, 20, [CSI + b"38;5;mX" + CSI + b"31m" + CSI + b"38;5;mY"]),
    Case("REP after a wide character", 3, 20, [utf8("你") + CSI + b"65535b" * 10]),
    Case("REP stops at the row's end", 3, 20, [b"abc" + CSI + b"65535b" + b"x"]),

    # Printing and wrapping.
    Case("text wraps", 3, 5, [b"abcdefghijkl"]),
    Case("without autowrap the last column is overwritten", 3, 5, [CSI + b"?7labcdefg"]),
    Case("autowrap off while a wrap is pending", 3, 10, [FILLED + CSI + b"?7lk" + CSI + b"?7hm"]),
    Case("moves after a full row", 4, 10, [FILLED + CSI + b"Da\r\n" + FILLED + b"\x08b\r\n" + FILLED + CSI + b"Cc\r\n" +
                                        FILLED + CSI + b"Ad"]),
    Case("tabs after a full row", 3, 10, [FILLED + b"\tx\r\n" + FILLED + CSI + b"Zy"]),
    Case("line feed and reverse index keep a pending wrap", 4, 10, [FILLED + b"\nk" + CSI + b"H" + FILLED + ESC + b"Mm"]),
    Case("save and restore after a full row", 3, 10, [FILLED + ESC + b"7" + CSI + b"H" + ESC + b"8k"]),
    Case("line position after a full row", 4, 10, [FILLED + CSI + b"2dk"]),
    Case("wide characters", 3, 10, [utf8("你好世界ab你好")]),
    Case("a wide character at the edge", 3, 5, [b"abcd" + utf8("你") + b"x"]),
    Case("a wide character at the edge without autowrap", 3, 5, [CSI + b"?7labcd" + utf8("你") + b"x"]),
    Case("writing over halves of wide characters", 3, 10, [utf8("你好你好") + CSI + b"3Gx" + CSI + b"2;1H" +
                                                            utf8("你好") + CSI + b"1Gy"]),
    Case("combining marks", 3, 10, [utf8("e\u0301\u0302 a\u0308 \u0e01\u0e33 \u1100\u1161\u11a8")]),
    Case("a mark joins a blank cell", 2, 10, [b"a" + CSI + b"5C" + utf8("\u0301") + b"x"]),
    Case("a mark at the row's start is dropped", 2, 10, [utf8("\u0301") + b"a\r\n" + utf8("\u0301") + b"b"]),
    Case("a mark after a wide character", 2, 10, [utf8("你\u0301x")]),
    Case("a mark on a wide character's right half", 2, 10, [utf8("你") + CSI + b"D" + utf8("\u0301")]),
    Case("a mark after a full row", 2, 10, [FILLED + utf8("\u0301")]),
    Case("too many marks", 2, 10, [b"e" + utf8("\u0301") * 12 + b"x"]),
    Case("zero width joiners", 3, 20, [utf8("👨\u200d👩x a\u200dbx a\u200déx\r\n") + utf8("你\u200d你x") +
                                      b"a" + utf8("\u200d") + CSI + b"31m" + utf8("é") + b"x"]),
    Case("a joiner waits across a line", 3, 10, [b"a" + utf8("\u200d") + b"\r\n" + utf8("éx")]),
    Case("unassigned and control code points", 2, 20, [utf8("a\u0378b\U0001FAE8c\u00add\u200be\u0085f")]),
    Case("DEC special graphics", 3, 20, [ESC + b"(0lqqk\r\nx  x\r\nmqqj" + ESC + b"(B ok " + ESC + b")0\x0eq\x0fq"]),

    # Erasing and editing.
    Case("insert and delete characters", 2, 10, [b"abcdef" + CSI + b"1;3H" + CSI + b"2@" + CSI + b"2;1Habcdef" +
                                                 CSI + b"2;2H" + CSI + b"2P"]),
    Case("erase characters", 2, 10, [b"abcdef" + CSI + b"1;2H" + CSI + b"3X"]),
    Case("insert mode", 2, 10, [b"abc" + CSI + b"4h" + CSI + b"1;1HXY"]),
    Case("erase in line", 3, 6, [b"aaaaaa\r\nbbbbbb\r\ncccccc" + CSI + b"1;3H" + CSI + b"K" + CSI + b"2;3H" + CSI +
                                 b"1K" + CSI + b"3;3H" + CSI + b"2K"]),
    Case("erase in display", 4, 6, [b"aaaaaa\r\nbbbbbb\r\ncccccc\r\ndddddd" + CSI + b"2;3H" + CSI + b"J" + CSI +
                                    b"1J"]),
    Case("erasing keeps the pen's background", 3, 10, [CSI + b"44mab" + CSI + b"K\r\n" + CSI + b"2Xcd" + CSI +
                                                        b"0m"]),
    Case("erase the screen and the history", 3, 10, [lines(8) + CSI + b"2J" + CSI + b"3J"]),
    Case("insert and delete lines", 6, 6, [lines(5) + CSI + b"2;5r" + CSI + b"3;4H" + CSI + b"L" + CSI + b"5;1H" +
                                           CSI + b"2M"]),
    Case("scroll up and down", 5, 6, [lines(4) + b"5" + CSI + b"2S" + CSI + b"T"]),
    Case("a region below the top scrolls without history", 5, 6,
         [CSI + b"5;1Hbot" + CSI + b"1;1Htop" + CSI + b"2;4r" + CSI + b"2;1Ha\r\nb\r\nc\r\nd\r\ne"]),
    Case("a region from the top", 5, 6, [CSI + b"5;1Hbot" + CSI + b"1;4r" + CSI + b"1;1Ha\r\nb\r\nc\r\nd\r\ne\r\nf"]),
    Case("reverse index in a region", 5, 6, [lines(4) + b"5" + CSI + b"2;4r" + CSI + b"2;1H" + ESC + b"M" + ESC +
                                             b"Mx"]),
    Case("origin mode", 5, 6, [CSI + b"2;4r" + CSI + b"?6h" + CSI + b"1;1Hx" + CSI + b"9;1Hy"]),
    Case("alignment pattern", 3, 5, [ESC + b"#8" + CSI + b"2;2Hx"]),
    Case("REP", 3, 10, [b"a" + CSI + b"3b\r\n" + b"b\r" + CSI + b"2b" + b"c" + CSI + b"31m" + CSI + b"2b"]),
    Case("REP with graphics", 3, 10, [ESC + b"(0q" + CSI + b"4b"]),
    Case("tabs", 3, 30, [b"a\tb\r\n" + CSI + b"3g" + CSI + b"1;4H" + ESC + b"H\r\tx" + CSI + b"3;12H" + CSI + b"Zy"]),
    Case("cursor moves stay on the screen", 4, 6, [CSI + b"10;10Hx" + CSI + b"2;2H" + CSI + b"10Ay" + CSI + b"3;3H" +
                                                   CSI + b"2Dz" + CSI + b"40Cw" + CSI + b"E1" + CSI + b"F2"]),

    # The pen.
    Case("colours", 3, 30, [CSI + b"31;42mA" + CSI + b"91;104mB" + CSI + b"38;5;200;48;5;17mC" + CSI +
                            b"38;2;1;2;3;48:2::4:5:6mD" + CSI + b"38:5:9mE" + CSI + b"0mF" + CSI + b"39;49mG"]),
    Case("attributes", 3, 30, [CSI + b"1;2;3;4;5;7;8;9mA" + CSI + b"22;23mB" + CSI + b"4:0;27mC" + CSI + b"25;28;29mD" +
                               CSI + b"21mE" + CSI + b"0mF"]),
    Case("odd SGR forms", 3, 30, [CSI + b"31;;1mA" + CSI + b";4mB" + CSI + b"38;5mC" + CSI + b"38;2;1;2mD" + CSI +
                                  b"38;5;300mE" + CSI + b"0;38;2;300;2;3mF" + CSI + b"48;5;1;1mG" + CSI + b"mH"]),
    Case("odd SGR forms with colons", 3, 30, [
        CSI + b"31m" + CSI + b"38;3;4mA" + CSI + b"0;31m" + CSI + b"38mB" + CSI + b"38;2;1;2;3;4mC" + CSI + b"0;31m" +
        CSI + b"38:5mD" + CSI + b"38:5:300mE" + CSI + b"0;31m" + CSI + b"38:2:1:2mF" + CSI + b"38:2:1:2:3:4mG" + CSI +
        b"38:2::1:2:3mH" + CSI + b"0;31m" + CSI + b"4:1;1mI" + CSI + b"0;31m" + CSI + b"1:2mJ" + CSI +
        b"38;5;1:4mK" + CSI + b"0m" + CSI + b"4:6mL" + CSI + b"4:1:2mM" + CSI + b"38;2;1;2;3:4mN" + CSI +
        b"0;41m" + CSI + b"48;5;mO" + CSI + b"38:5:1;1mP" + CSI + b"4:3mQ" + CSI + b"4:0mR" + CSI + b"6mS"]),

    # Modes, alternate screen, resets.
    Case("the alternate screen", 4, 10, [b"main\r\n" + CSI + b"?1049h" + CSI + b"Halt"]),
    Case("leaving the alternate screen", 4, 10, [b"main" + CSI + b"?1049h" + CSI + b"Halt" + CSI + b"?1049l"]),
    Case("alternate screen 47 and 1047", 4, 10, [b"main" + CSI + b"?47hA" + CSI + b"?47l" + CSI + b"?1047hB" + CSI +
                                                  b"?1047l" + CSI + b"?1047h"]),
    Case("modes", 3, 10, [CSI + b"?1h" + CSI + b"?25l" + CSI + b"4h" + CSI + b"?7l"]),
    Case("full reset", 3, 10, [b"ab" + CSI + b"?1h" + CSI + b"31mx" + ESC + b"c" + b"y"]),

    # Resizing.
    Case("shrinking sends rows above the cursor to the history", 4, 6, [b"1\r\n2\r\n3\r\n4", (2, 6)]),
    Case("shrinking drops rows below the cursor first", 4, 6, [b"1\r\n2\r\n3\r\n4" + CSI + b"1;1H", (2, 6)]),
    Case("growing takes rows back from the history", 3, 6, [b"1\r\n2\r\n3\r\n4\r\n5", (5, 6), b"\r\nx"]),
    Case("narrowing a wide character at the edge", 2, 5, [b"ab" + utf8("你"), (2, 3)]),
    Case("narrowing while a wrap is pending", 3, 10, [FILLED, (3, 5)]),
    Case("narrowing past the cursor's text", 3, 10, [b"ab" + CSI + b"8G", (3, 5)]),
    Case("narrowing and lowering at once", 5, 10, [lines(3) + b"abcdefghijklmnop", (3, 6)]),
    Case("widening gives tab stops", 2, 6, [b"ab", (2, 20), b"\r\t\tx"]),
    Case("resizing on the alternate screen", 3, 10, [b"abcdefghijklmnop" + CSI + b"?1049hALT", (3, 5),
                                                     CSI + b"?1049l"]),

    # Found by the random run (bench/vt_diff_random.py), cut down.
    Case("a joiner waits across ASCII", 5, 9, [utf8("word\u200d 好世")]),
    Case("a joiner taken by an inserted ASCII character", 7, 8, [CSI + b"4h " + utf8("\u200d") + b"  a"]),
    Case("deleting past the row's end erases", 8, 16, [b"\t" + CSI + b"999P", (3, 14)]),
    Case("an insertion uses the whole row", 2, 22, [CSI + b"@", (10, 11), CSI + b"K", (10, 18)]),
    Case("a cleared screen is not taken back by a taller one", 5, 9, [utf8("é") + CSI + b"2J", (9, 20)]),
    Case("rows a narrower width pushed come back on a taller screen", 7, 24, [utf8("é0123456789好世"), (3, 6),
                                                                             (10, 9)]),
    Case("a new width keeps the scroll region", 3, 6, [CSI + b"1;2r", (3, 19)]),
    Case("leaving an alternate screen never entered", 8, 23, [b"word" + CSI + b"?1049l"]),
    Case("mode 1048 saves nothing", 4, 10, [b"ab" + CSI + b"?1048h" + CSI + b"3;3H" + CSI + b"?1048lx"]),
    Case("the alignment pattern keeps where rows wrapped", 2, 18,
         [(7, 12), utf8("가हि  ❤️word❤️aa") + ESC + b"#8", (2, 15)]),
    Case("writing over a wide character's half leaves a default blank", 9, 24,
         [utf8("\u0308é") + CSI + b"48:2::4:5:6m" + utf8("好世好世") + CSI + b"13;D" + utf8("aहि\u00ad")]),
    Case("an erased row that a wrap went into stands apart", 3, 10, [b"abcdefghijkl" + CSI + b"2K", (3, 20)]),
    Case("reverse index ends the wrap of the row it moves", 6, 10,
         [b"abcdefghijklmnopqrstuvw" + CSI + b"1;1H" + ESC + b"M" + CSI + b"6;1H", (6, 30)]),
    Case("a row a wide character wrapped out of joins the next", 4, 10,
         [CSI + b"1;10H" + utf8("你") + CSI + b"4;1H", (4, 20)]),
    Case("scrolling down, then a new width", 5, 4, [b"\t" + utf8("好世") + CSI + b"T", (5, 17)]),
    Case("a repeat after a repeat", 2, 20, [b"word" + CSI + b"b" + CSI + b"b"]),
]
