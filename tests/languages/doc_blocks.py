"""The fenced code blocks of a Markdown page, by their fence language."""
import re
from collections import namedtuple

# A block with where it starts (the fence's line) and the reason given by an
# `<!-- untested: reason -->` line right above its fence, or None.
Block = namedtuple("Block", "language body line untested")

_UNTESTED = re.compile(r"^<!-- untested: (.+?) -->[ \t]*\n\Z")
_FENCE = re.compile(r"^```([\w+-]*)[ \t]*\n(.*?)^```[ \t]*$", re.S | re.M)


def blocks(page_text, language):
    """Every block fenced as `language`, in page order."""
    return [body for lang, body in _FENCE.findall(page_text) if lang == language]


def one_block(page_text, language, containing):
    """The one block of `language` holding `containing`; raises when there is none or several."""
    found = [b for b in blocks(page_text, language) if containing in b]
    if len(found) != 1:
        raise LookupError(f"expected one ```{language} block with {containing!r}, found {len(found)}")
    return found[0]


def all_blocks(page_text):
    """Every fenced block of the page, in page order, as Blocks."""
    found = []
    for match in _FENCE.finditer(page_text):
        before = page_text[:match.start()]
        previous_line = before[before.rstrip("\n").rfind("\n") + 1:]
        marker = _UNTESTED.match(previous_line)
        found.append(Block(match.group(1), match.group(2), before.count("\n") + 1,
                           marker.group(1) if marker else None))
    return found
