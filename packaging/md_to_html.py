#!/usr/bin/env python3
"""Turns one of the user's guides (Markdown) into a standalone HTML page that
any Windows PC opens in its browser, for the setup program and the zip.

    md_to_html.py INPUT.md OUTPUT.html

Knows what the guides use: headings (with the anchors their links name:
lower case, punctuation dropped, blanks as hyphens), paragraphs, "-" and
"1." lists, block quotes (the messages), fenced code, tables, images,
`code`, **bold**, *italic* and links; a link to another guide (NAME.md)
points to its HTML page. Anything else stays as text.
"""
import html
import re
import sys

STYLE = """body{font-family:Segoe UI,Tahoma,Arial,sans-serif;max-width:50em;margin:1em auto;
padding:0 1em;line-height:1.45;color:#222}
blockquote{margin:1em 0;padding:.4em 1em;border-left:4px solid #7a9cc6;background:#f1f5fa;
font-family:Consolas,monospace}
code,pre{font-family:Consolas,monospace;background:#f4f4f4}pre{padding:.6em;overflow:auto}
table{border-collapse:collapse}th,td{border:1px solid #bbb;padding:.3em .5em;vertical-align:top}
img{max-width:100%}"""


def anchor(title):
    text = re.sub(r"[`*_]", "", title).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def inline(text):
    """HTML of one line's Markdown: code spans first, their content literal."""
    out = []
    for i, piece in enumerate(re.split(r"(`[^`]*`)", text)):
        if i % 2 == 1:
            out.append("<code>" + html.escape(piece[1:-1]) + "</code>")
            continue
        piece = html.escape(piece, quote=False)

        def image(match):
            return '<img alt="%s" src="%s">' % (match.group(1), match.group(2))

        def link(match):
            target = re.sub(r"^(?:docs/)?([\w\-]+)\.md(#|$)", r"\1.html\2", match.group(2))
            return '<a href="%s">%s</a>' % (target, match.group(1))

        piece = re.sub(r"!\[([^\]]*)\]\(([^)\s]+)\)", image, piece)
        piece = re.sub(r"\[([^\]]+)\]\(([^)\s]+)\)", link, piece)
        piece = re.sub(r"\*\*(.+?)\*\*", r"<strong>\1</strong>", piece)
        piece = re.sub(r"(?<![\w*])\*(?!\s)(.+?)(?<!\s)\*(?![\w*])", r"<em>\1</em>", piece)
        out.append(piece)
    return "".join(out)


def cells(row):
    return [cell.strip() for cell in row.strip().strip("|").split("|")]


def convert(markdown):
    lines = markdown.replace("\r\n", "\n").split("\n")
    body, title = [], None
    i = 0
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if not stripped:
            i += 1
            continue
        if stripped.startswith("```") or stripped.startswith("~~~"):
            fence, code = stripped[:3], []
            i += 1
            while i < len(lines) and not lines[i].strip().startswith(fence):
                code.append(lines[i])
                i += 1
            body.append("<pre>" + html.escape("\n".join(code)) + "</pre>")
            i += 1
            continue
        heading = re.match(r"(#{1,6})\s+(.*)", stripped)
        if heading:
            level, text = len(heading.group(1)), heading.group(2).strip()
            title = title or re.sub(r"[`*]", "", text)
            body.append('<h%d id="%s">%s</h%d>' % (level, anchor(text), inline(text), level))
            i += 1
            continue
        if stripped.startswith(">"):
            # Each paragraph of a quote is one message: a line of its own each.
            paragraphs, current = [], []
            while i < len(lines) and lines[i].strip().startswith(">"):
                text = lines[i].strip()[1:].strip()
                if text:
                    current.append(inline(text))
                elif current:
                    paragraphs.append(current)
                    current = []
                i += 1
            if current:
                paragraphs.append(current)
            body.append("<blockquote>" +
                        "".join("<p>" + "<br>".join(p) + "</p>" for p in paragraphs) +
                        "</blockquote>")
            continue
        if stripped.startswith("|") and i + 1 < len(lines) and re.match(
                r"^\s*\|?\s*:?-+", lines[i + 1]):
            rows = ["<tr>" + "".join("<th>%s</th>" % inline(c) for c in cells(line)) + "</tr>"]
            i += 2
            while i < len(lines) and lines[i].strip().startswith("|"):
                rows.append("<tr>" + "".join("<td>%s</td>" % inline(c)
                                             for c in cells(lines[i])) + "</tr>")
                i += 1
            body.append("<table>" + "".join(rows) + "</table>")
            continue
        item = re.match(r"(\s*)([-*]|\d+\.)\s+(.*)", line)
        if item:
            tag = "ol" if item.group(2)[0].isdigit() else "ul"
            items = []
            while i < len(lines):
                item = re.match(r"(\s*)([-*]|\d+\.)\s+(.*)", lines[i])
                if item:
                    items.append([item.group(3).strip()])
                elif lines[i].strip() and lines[i].startswith(" ") and items:
                    items[-1].append(lines[i].strip())
                else:
                    break
                i += 1
            body.append("<%s>%s</%s>" % (tag, "".join(
                "<li>" + inline(" ".join(parts)) + "</li>" for parts in items), tag))
            continue
        paragraph = []
        while i < len(lines) and lines[i].strip() and not re.match(
                r"\s*(#{1,6}\s|>|```|~~~|\||[-*]\s|\d+\.\s)", lines[i]):
            paragraph.append(lines[i].strip())
            i += 1
        if not paragraph:  # a line no rule above took
            paragraph.append(stripped)
            i += 1
        body.append("<p>" + inline(" ".join(paragraph)) + "</p>")
    return ('<!DOCTYPE html>\r\n<html lang="en"><head><meta charset="utf-8">'
            "<title>%s</title><style>%s</style></head><body>\r\n%s\r\n</body></html>\r\n" %
            (html.escape(title or "Guide"), STYLE, "\r\n".join(body)))


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: md_to_html.py INPUT.md OUTPUT.html\n")
        return 2
    with open(sys.argv[1], encoding="utf-8") as source:
        page = convert(source.read())
    with open(sys.argv[2], "w", encoding="utf-8", newline="") as target:
        target.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
