#!/usr/bin/env python3
"""Refuses temporaries that g++ 12 destroys twice: a braced temporary, an aggregate made with
parentheses, or a capturing lambda made inside the operand of a `co_await`.

g++ 12 (Debian 12's compiler, which builds every Quorbel binary) destroys an aggregate temporary
made inside a `co_await` operand twice, whether it is made with braces (`Agg{a, b}`) or, as C++20
allows, with parentheses (`Agg(a, b)`), and the captures of a capturing lambda made there too: with
a reference-counted member (a computed QString) that is a double free. A named local does not have
the fault, so such a value is held in a local first and the local is passed:

    const SpeechRecognitionFailureDiagnostic diagnostic{reason, std::nullopt, std::nullopt};
    co_await saveDiagnostic(diagnostic);

The check cannot see types, so it refuses every braced temporary in an operand (also of a class
with a constructor, also `{}`): the rule stays one a reader can apply at a glance. Parentheses
mostly call functions and constructors, so there it refuses `Name(arguments)` only when `Name` may be
an aggregate: a struct or class defined in the sources without a user-declared or inherited
constructor (an aggregate has neither), or an alias of one. A name is taken as such when any of its
definitions is one, and no more is asked (private members or virtual functions also make a class
no aggregate, but such a class without a constructor is rarely made in an operand). `Name()` is
value-initialised, not aggregate-initialised, and destroyed once; a type the sources do not define
(Qt's, the standard library's) has constructors.

The operand is read from `co_await` to the end of its full expression or of the argument or
condition it stands in. Comments and literals are ignored.

Usage:
  check_co_await_operands.py [PATH...]    checks the files and folders given (by default the
                                          sources of the repository); status 1 on a finding
  check_co_await_operands.py --planted FILE
                                          checks that the findings in FILE are exactly its lines
                                          marked "// planted" (status 1 otherwise)
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_FOLDERS = ("foundation", "product", "host", "tools", "tests")
# Files that hold findings on purpose: the check's own planted cases.
PLANTED_FOLDER = os.path.join("tests", "scripts", "co_await_planted")
EXTENSIONS = (".cpp", ".h")
# `operator co_await` declares an awaiter; it has no operand.
CO_AWAIT = re.compile(r"(?<!operator )\bco_await\b")
IDENTIFIER_CHAR = re.compile(r"[A-Za-z0-9_]")
PAIRS = {"(": ")", "[": "]", "{": "}"}
CLOSERS = set(PAIRS.values())
# A class definition's head: its name, then what may stand before the body (`final`, the bases).
CLASS_HEAD = re.compile(r"(?<![\w:])(enum\s+)?(?:struct|class)\s+(?:alignas\s*\([^()]*\)\s*)?"
                        r"([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^;{}]*)?\{")
ALIAS = re.compile(r"\busing\s+([A-Za-z_]\w*)\s*=\s*(?:typename\s+)?(?:[\w:]*::)?([A-Za-z_]\w*)\s*(?:<[^;]*>\s*)?;")
INHERITED_CONSTRUCTORS = re.compile(r"\busing\s+(?:[\w:]*::)?([A-Za-z_]\w*)\s*::\s*([A-Za-z_]\w*)\s*;")
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")


# Comments, raw string literals, string and character literals (a digit separator as in 1'000 is
# none), in the order the lexer tries them.
LEXEMES = re.compile("|".join([
    r"//[^\n]*",
    r"/\*.*?(?:\*/|\Z)",
    r'\b(?:u8|[uUL])?R"([^(\s]*)\(.*?\)\1"',
    r'"(?:\\.|[^"\\\n])*"',
    r"(?<![0-9A-Za-z])'(?:\\.|[^'\\\n])*'",
]), re.DOTALL)


def blank_out_comments_and_literals(text):
    """The text with comments and literals replaced by spaces (line feeds kept, so offsets and
    line numbers stay)."""
    return LEXEMES.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def matching(code, start):
    """The index of the bracket that closes the one at `start` (or the end of the text)."""
    depth = 0
    for j in range(start, len(code)):
        if code[j] in PAIRS:
            depth += 1
        elif code[j] in CLOSERS:
            depth -= 1
            if depth == 0:
                return j
    return len(code)


def previous_significant(code, index, floor):
    j = index - 1
    while j >= floor and code[j].isspace():
        j -= 1
    return code[j] if j >= floor else ""


def operand_end(code, start):
    """Where the operand that starts at `start` ends: at a ';' or ',' outside brackets, or at a
    bracket that closes one opened before it."""
    depth = 0
    for j in range(start, len(code)):
        c = code[j]
        if c in PAIRS:
            depth += 1
        elif c in CLOSERS:
            if depth == 0:
                return j
            depth -= 1
        elif c in ";," and depth == 0:
            return j
    return len(code)


def top_level_of_body(code, body_open, body_close):
    """The text of a class body with what is nested in braces (member function bodies, nested
    classes, default member initialisers) blanked out."""
    kept = []
    depth = 0
    for j in range(body_open + 1, body_close):
        c = code[j]
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
        kept.append(c if depth == 0 and c != "}" else " ")
    return "".join(kept)


def declares_constructor(name, top_level):
    """Whether a class body's top level declares a constructor of `name` or inherits one."""
    if re.search(r"(?<![~\w.:])" + re.escape(name) + r"\s*\(", top_level):
        return True
    return any(base == inherited for base, inherited in INHERITED_CONSTRUCTORS.findall(top_level))


def class_definitions(code):
    """(name, is aggregate-like) of each struct and class defined in a blanked-out source text."""
    for match in CLASS_HEAD.finditer(code):
        if match.group(1):
            continue  # an enumeration
        name = match.group(2)
        body_open = match.end() - 1
        top_level = top_level_of_body(code, body_open, matching(code, body_open))
        yield name, not declares_constructor(name, top_level)


def aggregate_names(texts):
    """The names that may be aggregates in these source texts: classes defined without a
    constructor, and the aliases of such names."""
    aggregates = set()
    aliases = []
    for text in texts:
        code = blank_out_comments_and_literals(text)
        aggregates.update(name for name, aggregate in class_definitions(code) if aggregate)
        aliases.extend(ALIAS.findall(code))
    grown = True
    while grown:
        grown = False
        for alias, target in aliases:
            if target in aggregates and alias not in aggregates:
                aggregates.add(alias)
                grown = True
    return aggregates


def made_with_parentheses(code, j, end, aggregates):
    """When an aggregate's name starts at `j` and is called with arguments before `end`: the index
    after its closing parenthesis; otherwise None."""
    match = IDENTIFIER.match(code, j)
    if match.group(0) not in aggregates:
        return None
    k = match.end()
    while k < end and code[k].isspace():
        k += 1
    if k < end and code[k] == "<":
        depth = 0
        while k < end:
            if code[k] == "<":
                depth += 1
            elif code[k] == ">":
                depth -= 1
                if depth == 0:
                    break
            k += 1
        k += 1
        while k < end and code[k].isspace():
            k += 1
    if k >= end or code[k] != "(":
        return None
    close = matching(code, k)
    if not code[k + 1:close].strip():
        return None  # value-initialised: destroyed once
    p = j - 1
    while p >= 0 and code[p].isspace():
        p -= 1
    if p >= 0 and (code[p] == "." or code[p - 1:p + 1] == "->"):
        return None  # a member function of the same name
    return close + 1


def lambda_body(code, introducer_end, limit):
    """The index of the opening brace of the body of the lambda whose introducer ends (']') at
    `introducer_end`, or None when no body follows (then it was no lambda)."""
    j = introducer_end + 1
    while j < limit:
        c = code[j]
        if c.isspace():
            j += 1
        elif c == "(":
            j = matching(code, j) + 1
        elif c == "<":
            close = code.find(">", j)
            j = limit if close < 0 else close + 1
        elif c == "{":
            return j
        elif c in ";,)]}":
            return None
        else:
            j += 1  # specifiers and a trailing return type
    return None


def findings_in_operand(code, start, end, aggregates):
    """(offset, what) of each braced temporary, aggregate made with parentheses and capturing lambda
    between start and end."""
    found = []
    j = start
    while j < end:
        c = code[j]
        if IDENTIFIER_CHAR.match(c) and (j == 0 or not IDENTIFIER_CHAR.match(code[j - 1])):
            after = made_with_parentheses(code, j, end, aggregates) if not c.isdigit() else None
            if after is not None:
                found.append((j, "an aggregate made with parentheses"))
            # The arguments are read on, for temporaries made inside them.
            j = IDENTIFIER.match(code, j).end() if not c.isdigit() else j + 1
            continue
        if c == "[":
            before = previous_significant(code, j, start)
            close = matching(code, j)
            is_subscript = before != "" and (IDENTIFIER_CHAR.match(before) or before in ")]>")
            is_attribute = code.startswith("[[", j)
            body = None if is_subscript or is_attribute else lambda_body(code, close, end)
            if body is not None:
                if code[j + 1:close].strip():
                    found.append((j, "a capturing lambda"))
                j = matching(code, body) + 1
                continue
        elif c == "{":
            found.append((j, "a braced temporary"))
            j = matching(code, j) + 1
            continue
        j += 1
    return found


def check_text(text, aggregates):
    """(line, what, snippet) for each finding in one source text, `aggregates` being the names that
    may be aggregates."""
    code = blank_out_comments_and_literals(text)
    results = []
    seen = set()
    for match in CO_AWAIT.finditer(code):
        start = match.end()
        end = operand_end(code, start)
        for offset, what in findings_in_operand(code, start, end, aggregates):
            if offset in seen:
                continue
            seen.add(offset)
            line = code.count("\n", 0, offset) + 1
            snippet = " ".join(text[match.start():min(end, match.start() + 160)].split())
            results.append((line, what, snippet))
    return results


def source_files(paths):
    for path in paths:
        if os.path.isfile(path):
            yield path
            continue
        for folder, subfolders, files in os.walk(path):
            subfolders[:] = sorted(s for s in subfolders
                                   if not s.startswith("build") and
                                   os.path.relpath(os.path.join(folder, s), ROOT) != PLANTED_FOLDER)
            for name in sorted(files):
                if name.endswith(EXTENSIONS):
                    yield os.path.join(folder, name)


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def check_planted(path):
    """The planted file is read on its own: its cases define the types they use."""
    text = read(path)
    planted = {number for number, line in enumerate(text.split("\n"), 1) if "// planted" in line}
    found = {line for line, _, _ in check_text(text, aggregate_names([text]))}
    if not planted:
        print(f"{path}: no line is marked // planted")
        return 1
    for line in sorted(planted - found):
        print(f"{path}:{line}: planted case not found")
    for line in sorted(found - planted):
        print(f"{path}:{line}: found, but not planted")
    return 0 if planted == found else 1


def main(arguments):
    if arguments[:1] == ["--planted"]:
        return check_planted(arguments[1])
    tree = [os.path.join(ROOT, folder) for folder in SOURCE_FOLDERS]
    paths = arguments or tree
    # The types of the whole tree, also when only some files are checked.
    aggregates = aggregate_names(read(path) for path in source_files(sorted(set(tree + paths))))
    count = 0
    for path in source_files(paths):
        text = read(path)
        if "co_await" not in text:
            continue
        for line, what, snippet in check_text(text, aggregates):
            print(f"{os.path.relpath(path)}:{line}: {what} inside a co_await operand "
                  f"(g++ 12 destroys it twice; hold it in a local first): {snippet}")
            count += 1
    return 1 if count else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
