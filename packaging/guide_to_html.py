#!/usr/bin/env python3
"""Turns one of the user's guides (Markdown) into a standalone HTML page that
any Windows PC opens in its browser, for the setup program and the zip.

    guide_to_html.py INPUT.md OUTPUT.html

The Markdown is read by Python-Markdown (Debian's python3-markdown) with its
tables, fenced code and heading anchors. What the guides need beyond that:
- heading anchors as the guides' links name them: lower case, punctuation
  dropped, blanks as hyphens ("Exit codes" -> "exit-codes");
- a link to another guide (NAME.md, NAME.md#section) points to its page
  (NAME.html), as the pages lie side by side;
- each line of a quoted message stays a line of its own, as the box shows it.
"""
import html
import re
import sys

import markdown
from markdown.extensions.toc import TocExtension
from markdown.treeprocessors import Treeprocessor

STYLE = """body{font-family:Segoe UI,Tahoma,Arial,sans-serif;max-width:50em;margin:1em auto;
padding:0 1em;line-height:1.45;color:#222}
blockquote{margin:1em 0;padding:.4em 1em;border-left:4px solid #7a9cc6;background:#f1f5fa;
font-family:Consolas,monospace}
code,pre{font-family:Consolas,monospace;background:#f4f4f4}pre{padding:.6em;overflow:auto}
table{border-collapse:collapse}th,td{border:1px solid #bbb;padding:.3em .5em;vertical-align:top}
img{max-width:100%}"""

GUIDE_LINK = re.compile(r"^(?:docs/)?([\w\-]+)\.md(#.*)?$")


def anchor(title, separator="-"):
    """The anchor the guides' links use for a heading."""
    text = re.sub(r"<[^>]*>", "", title)
    text = html.unescape(text)
    text = re.sub(r"[`*_]", "", text).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", separator)


class GuideLinks(Treeprocessor):
    """Links to another guide lead to its HTML page beside this one."""

    def run(self, root):
        for link in root.iter("a"):
            target = GUIDE_LINK.match(link.get("href", ""))
            if target:
                link.set("href", target.group(1) + ".html" + (target.group(2) or ""))


class GuideExtension(markdown.Extension):
    def extendMarkdown(self, md):
        md.treeprocessors.register(GuideLinks(md), "guide_links", 5)


def quote_lines(text):
    """Each line of a quoted message ends in a line break ("  "), except the
    last of its paragraph: the message's lines as its box shows them."""
    lines = text.split("\n")
    for i in range(len(lines) - 1):
        this, following = lines[i].strip(), lines[i + 1].strip()
        if this.startswith(">") and this[1:].strip() and following.startswith(">") and \
                following[1:].strip():
            lines[i] = lines[i].rstrip() + "  "
    return "\n".join(lines)


def title_of(text):
    for line in text.split("\n"):
        heading = re.match(r"#{1,6}\s+(.*)", line.strip())
        if heading:
            return re.sub(r"[`*]", "", heading.group(1)).strip()
    return "Guide"


def convert(text):
    text = text.replace("\r\n", "\n")
    body = markdown.markdown(
        quote_lines(text),
        extensions=["tables", "fenced_code",
                    TocExtension(slugify=anchor, toc_depth="1-6"),
                    GuideExtension()],
        output_format="html")
    return ('<!DOCTYPE html>\r\n<html lang="en"><head><meta charset="utf-8">'
            "<title>%s</title><style>%s</style></head><body>\r\n%s\r\n</body></html>\r\n" %
            (html.escape(title_of(text)), STYLE, body.replace("\n", "\r\n")))


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: guide_to_html.py INPUT.md OUTPUT.html\n")
        return 2
    with open(sys.argv[1], encoding="utf-8") as source:
        page = convert(source.read())
    with open(sys.argv[2], "w", encoding="utf-8", newline="") as target:
        target.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
