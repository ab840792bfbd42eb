"""Name patterns as the tolsa tool reads them (tools/codec/Glob.cpp, step for step).

'*' any run, '?' one byte, '[a-z]', '[!a-z]' or '[^a-z]' one byte of a set,
'\\' makes the next character literal; case matters. Not fnmatch, whose '[^'
and '\\' mean something else. Names and patterns are compared as their UTF-8
bytes, as the tool compares them.
"""

from __future__ import annotations

from typing import Iterable, Tuple

_BACKSLASH = ord("\\")


def _match_set(pattern: bytes, at: int, c: int) -> Tuple[bool, bool, int]:
    """(hit, valid, next) for the set starting at pattern[at], just after '['.

    `valid` is False when the set is not closed: the '[' then stands for itself.
    """
    negate = False
    if at < len(pattern) and pattern[at] in b"!^":
        negate = True
        at += 1
    found = False
    first = True
    while at < len(pattern) and (first or pattern[at] != ord("]")):
        first = False
        low = pattern[at]
        if low == _BACKSLASH and at + 1 < len(pattern):
            at += 1
            low = pattern[at]
        at += 1
        high = low
        if at + 1 < len(pattern) and pattern[at] == ord("-") and pattern[at + 1] != ord("]"):
            high = pattern[at + 1]
            if high == _BACKSLASH and at + 2 < len(pattern):
                at += 1
                high = pattern[at + 1]
            at += 2
        if low <= c <= high:
            found = True
    return found != negate, at < len(pattern), at + 1


def glob_match(pattern: str, name: str) -> bool:
    """Whether the whole of `name` matches `pattern`."""
    p_bytes = pattern.encode("utf-8", "surrogateescape")
    t_bytes = name.encode("utf-8", "surrogateescape")
    p = t = 0
    # Where the last '*' was and how much of the name it has taken: on a
    # mismatch the star takes one more byte and matching resumes behind it.
    star_p = -1
    star_t = 0
    while t < len(t_bytes):
        if p < len(p_bytes):
            c = p_bytes[p]
            if c == ord("*"):
                p += 1
                star_p, star_t = p, t
                continue
            if c == ord("?"):
                p += 1
                t += 1
                continue
            if c == ord("["):
                hit, valid, following = _match_set(p_bytes, p + 1, t_bytes[t])
                if valid:
                    if hit:
                        p = following
                        t += 1
                        continue
                elif t_bytes[t] == ord("["):
                    p += 1
                    t += 1
                    continue
            else:
                literal = p + 1 if c == _BACKSLASH and p + 1 < len(p_bytes) else p
                if p_bytes[literal] == t_bytes[t]:
                    p = literal + 1
                    t += 1
                    continue
        if star_p < 0:
            return False
        p = star_p
        star_t += 1
        t = star_t
    while p < len(p_bytes) and p_bytes[p] == ord("*"):
        p += 1
    return p == len(p_bytes)


def matches_any(patterns: Iterable[str], name: str) -> bool:
    """Whether `name` matches one of `patterns`."""
    return any(glob_match(pattern, name) for pattern in patterns)
