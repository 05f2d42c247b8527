"""The fenced code blocks of a Markdown page, by their fence language."""
import re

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
