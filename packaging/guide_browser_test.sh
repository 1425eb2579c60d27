#!/usr/bin/env bash
# The guides' HTML pages as a browser shows them (headless Chromium, Debian's
# chromium): the installation guide's steps are numbered 1, 2, 3, 4 in one
# list, every picture a page shows loads, and every link between the pages
# leads to a page and a heading that exist, its text naming no Markdown file.
#   guide_browser_test.sh GUIDE_DIR DOCS_DIR
# GUIDE_DIR holds the pages (install.html, troubleshooting.html) as the build
# made them; DOCS_DIR the pictures, which the installation puts beside them.
# Environment: TES_CHROMIUM (default: chromium on PATH).
set -euo pipefail
guide=$1 docs=$2
fail() {
  echo "guide_browser_test: $*" >&2
  exit 1
}
chromium=${TES_CHROMIUM:-$(command -v chromium || true)}
[ -n "$chromium" ] || fail "no chromium (apt-get install chromium)"
command -v pdftotext >/dev/null || fail "no pdftotext (apt-get install poppler-utils)"
work=$(mktemp -d -t tes_guide_browser.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pages"
cp "$guide/install.html" "$guide/troubleshooting.html" "$work/pages/"
# The pictures the pages name, from the docs folder, as the installation
# copies them.
for picture in $(cat "$work/pages"/*.html | grep -o '<img [^>]*src="[^"]*"' |
  sed 's/.*src="//; s/"$//' | sort -u); do
  [ -f "$docs/$picture" ] && cp "$docs/$picture" "$work/pages/"
done

# Started as the probe of this machine starts it: no network of its own, a
# new profile; --no-sandbox only as root, where Chromium refuses to start
# without it.
flags=(--headless --disable-gpu --no-first-run --disable-background-networking
  --disable-component-update --disable-sync)
[ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)
# browser ARGS: one start, with a new empty profile of its own.
runs=0
browser() {
  runs=$((runs + 1))
  mkdir "$work/profile-$runs"
  timeout 120 "$chromium" "${flags[@]}" --user-data-dir="$work/profile-$runs" "$@" \
    2>"$work/chromium.err"
}

# ---- the steps, as printed ----
browser --print-to-pdf="$work/install.pdf" --no-pdf-header-footer "file://$work/pages/install.html" ||
  fail "chromium could not print install.html: $(tail -n 5 "$work/chromium.err")"
# Page breaks (form feeds) start lines too.
pdftotext -layout "$work/install.pdf" - | tr -d '\f' >"$work/install.txt"
steps=$(grep -oE '^ *[0-9]+\. +(Welcome|Choose the folder|Choose the components|Finish)\.' \
  "$work/install.txt" | sed -E 's/^ *([0-9]+)\. +/\1 /' | tr '\n' '|')
[ "$steps" = "1 Welcome.|2 Choose the folder.|3 Choose the components.|4 Finish.|" ] ||
  fail "the installation guide's steps read: '$steps' (expected 1 to 4)"
echo "installation guide: its steps are numbered 1 to 4"

# ---- pictures and links, as loaded ----
# A page of its own loads each guide into a frame and writes what it found
# into its own text, which --dump-dom prints.
cat >"$work/pages/check.html" <<'EOF'
<!DOCTYPE html><html><body><pre id="result">running</pre><script>
const pages = ["install.html", "troubleshooting.html"];
const loaded = {};
function load(page) {
  return new Promise((done) => {
    const frame = document.createElement("iframe");
    frame.onload = () => done(frame.contentDocument);
    frame.src = page;
    document.body.appendChild(frame);
  });
}
async function check() {
  const out = [];
  for (const page of pages) loaded[page] = await load(page);
  for (const page of pages) {
    const doc = loaded[page];
    let pictures = 0, links = 0;
    for (const img of doc.images) {
      if (!img.complete || img.naturalWidth === 0) out.push("picture " + page + " " + img.getAttribute("src"));
      pictures++;
    }
    for (const a of doc.querySelectorAll("a[href]")) {
      const href = a.getAttribute("href");
      if (/\.md\b/.test(a.textContent)) out.push("link " + page + " " + href + " (its text names " + a.textContent + ")");
      if (/^[a-z]+:/i.test(href)) continue;
      const [file, id] = href.split("#");
      const target = file === "" ? doc : loaded[file];
      if (!target) out.push("link " + page + " " + href + " (no such page)");
      else if (id && !target.getElementById(id)) out.push("link " + page + " " + href + " (no such heading)");
      links++;
    }
    out.push("page " + page + " " + pictures + " pictures " + links + " links");
  }
  document.getElementById("result").textContent = out.join("\n");
}
check();
</script></body></html>
EOF
browser --allow-file-access-from-files --virtual-time-budget=20000 --dump-dom \
  "file://$work/pages/check.html" >"$work/dom.html" ||
  fail "chromium could not load the pages: $(tail -n 5 "$work/chromium.err")"
result=$(tr '\n' '\r' <"$work/dom.html" | grep -o '<pre id="result">[^<]*</pre>' |
  sed 's/<[^>]*>//g' | tr '\r' '\n')
grep -q '^page troubleshooting.html ' <<<"$result" || fail "the check did not finish: $result"
! grep -qE '^(picture|link) ' <<<"$result" || fail "broken in the guides:
$(grep -E '^(picture|link) ' <<<"$result")"
grep -qE '^page install.html [1-9][0-9]* pictures [1-9][0-9]* links$' <<<"$result" ||
  fail "the installation guide shows no pictures or links: $result"
echo "$result"
echo "guide pages in a browser: steps numbered, pictures and links resolved"
