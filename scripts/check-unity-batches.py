#!/usr/bin/python3
"""Fails when two sources of one unity batch (a test program's or a
library's) share a name that each means to keep to itself, or when a source of
a batch leaves a macro of its own defined. In a batch such names either clash
or, with other parameters, silently overload each other, so a call could reach
the other file's helper; a macro left defined changes the files after it.
Reads the batch files CMake wrote under the build folder.

- Test batches: top-level functions of the same name (test files define their
  helpers at column 0, in anonymous namespaces or static).
- Library batches: every name a source keeps to itself, that is whatever it
  declares in an anonymous namespace (functions, constants, types, aliases)
  and whatever it declares static or const at namespace scope, in any
  namespace: a name in an anonymous namespace inside `namespace rk` hides one
  of another file's global anonymous namespace. Functions the library shares
  may overload each other across files and are left alone, so a private
  helper that happens to overload a shared function another file of its
  batch calls is not caught; nor is a file-scope `using namespace` that
  brings in a better match (those are listed as notes).
- Both: a `#define` in a source without an `#undef` of the name after it.

Rename the name (or #undef the macro), or add the file to
VANTEL_TEST_UNITY_SKIP in cmake/VantelHelpers.cmake (tests) or
VANTEL_UNITY_SKIP in cmake/VantelUnity.cmake (libraries). A library source's
file-scope `using namespace` is listed as a note: it reaches the files after
it in the batch, which still compile alone in a build without batches.

    scripts/check-unity-batches.py --build build-ci

Exit status 0 when no batch has such a name or macro, 1 when one has; 2 when
the build folder is not a configured one (no CMakeCache.txt: a folder without
batches would pass for a clean build) or the report cannot be written.
"""
import argparse
import collections
import os
import pathlib
import re
import sys

# The scripts' shared modules.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lib'))
from report_output import write_lines  # noqa: E402

# A definition's first line at column 0: return type words, then the name and
# its opening parenthesis. Qualified names (Class::member) do not match.
DEFINITION = re.compile(r'^(?:[\w:<>,*&]+\s+)+?[*&]?(\w+)\s*\(')
NOT_HELPERS = {'TEST', 'TEST_F', 'TEST_P', 'TYPED_TEST', 'INSTANTIATE_TEST_SUITE_P', 'main'}
LIBRARY_BATCH = '// Generated: library sources compiled as one.'

# Raw string literals hold other languages' code (Python references run by
# the tests), whose lines would read as definitions.
RAW_STRING = re.compile(r'R"([^(\s]*)\((?:.|\n)*?\)\1"')
LITERALS_AND_COMMENTS = re.compile(
    r'R"([^(\s]*)\((?:.|\n)*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*.*?\*/', re.S)
IDENTIFIER = re.compile(r'[A-Za-z_]\w*')
NOT_NAMES = {
    'const', 'constexpr', 'consteval', 'constinit', 'static', 'inline', 'volatile', 'unsigned', 'signed',
    'long', 'short', 'int', 'char', 'bool', 'float', 'double', 'void', 'auto', 'struct', 'class', 'enum',
    'union', 'typename', 'template', 'thread_local', 'extern', 'mutable', 'noexcept', 'override', 'final',
    'return', 'explicit', 'virtual', 'friend'}


def defined_names(text):
    names = set()
    text = RAW_STRING.sub('R""', text)
    for line in text.splitlines():
        if not line or line[0] in ' \t#/}{*':
            continue
        match = DEFINITION.match(line)
        if match and match.group(1) not in NOT_HELPERS:
            names.add(match.group(1))
    return names


def code_only(text):
    """The text without literals, comments and preprocessor lines."""
    def blank(match):
        return '""' if match.group(0)[0] in 'R"\'' else ' '
    text = LITERALS_AND_COMMENTS.sub(blank, text)
    return '\n'.join('' if line.lstrip().startswith('#') else line for line in text.splitlines())


def declared_name(statement):
    """The name a declaration at namespace scope introduces, if any."""
    text = re.sub(r'^template\s*<[^{;]*?>\s*', '', statement.strip())
    text = re.sub(r'__attribute__\s*\(\(.*?\)\)\s*', '', text)
    match = re.match(r'(?:static\s+)?(?:inline\s+)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+'
                     r'(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)', text)
    if match:
        return match.group(1)
    match = re.match(r'using\s+([A-Za-z_]\w*)\s*=', text)
    if match:
        return match.group(1)
    if re.match(r'(using|namespace|static_assert)\b', text):
        return None
    if text.startswith('typedef'):
        words = IDENTIFIER.findall(text)
        return words[-1] if words else None
    # The name stands before the first '(', '=', '[', '{' or ':' outside
    # template arguments.
    depth = 0
    end = len(text)
    for index, char in enumerate(text):
        if char == '<':
            depth += 1
        elif char == '>':
            depth = max(0, depth - 1)
        elif depth == 0 and char in '(=[{;:':
            if char == ':' and (text[index:index + 2] == '::' or text[index - 1:index + 1] == '::'):
                continue
            end = index
            break
    head = text[:end]
    words = IDENTIFIER.findall(head)
    if not words or 'operator' in words or words[-1] in NOT_NAMES:
        return None
    if re.search(r'::\s*\w+\s*$', head):
        return None
    return words[-1]


def file_local_constant(head):
    """A const or constexpr variable at namespace scope, which C++ keeps to its
    file without a word: a later file of the batch that means its own constant
    of that name in another namespace may get this one instead."""
    return re.match(r'(const|constexpr)\b', head) and '(' not in head.split('=')[0]


def file_local_names(text):
    """Names declared in an anonymous namespace, static at namespace scope, or
    const at namespace scope."""
    names = set()
    scopes = []  # 'anonymous', 'namespace' or 'other' for every open brace
    statement = ''
    for char in code_only(text):
        if char not in '{};':
            statement += char
            continue
        head = statement.strip()
        statement = ''
        at_namespace_scope = all(scope != 'other' for scope in scopes)
        if char == '{' and re.fullmatch(r'(inline\s+)?namespace', head):
            scopes.append('anonymous')
            continue
        if char == '{' and (re.fullmatch(r'(inline\s+)?namespace\s+[\w:]+', head) or head == 'extern ""'):
            scopes.append('namespace')
            continue
        if char in '{;' and at_namespace_scope and head and ('anonymous' in scopes or re.match(r'static\b', head)
                                                            or file_local_constant(head)):
            name = declared_name(head)
            if name:
                names.add(name)
        if char == '{':
            scopes.append('other')
        elif char == '}' and scopes:
            scopes.pop()
    return names


def macros_left_defined(text):
    defined = {}
    for line in text.splitlines():
        match = re.match(r'\s*#\s*(define|undef)\s+(\w+)', line)
        if match:
            if match.group(1) == 'define':
                defined[match.group(2)] = True
            else:
                defined.pop(match.group(2), None)
    return sorted(defined)


def file_scope_using_directives(text):
    return re.findall(r'^using\s+namespace\s+([\w:]+)\s*;', code_only(text), re.M)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    args = parser.parse_args()
    if not (pathlib.Path(args.build) / 'CMakeCache.txt').is_file():
        print(f'check-unity-batches.py: --build {args.build}: no configured build folder (no CMakeCache.txt in it)',
              file=sys.stderr)
        return 2
    root = pathlib.Path(__file__).resolve().parent.parent
    report = []
    clashes = 0
    batches = 0
    for batch in sorted(pathlib.Path(args.build).glob('**/*_unity/batch_*.cpp')):
        batches += 1
        content = batch.read_text()
        library = content.startswith(LIBRARY_BATCH)
        included = re.findall(r'#include "([^"]+)"', content)
        if not all((root / source).exists() for source in included):
            # A target that moved or went away leaves its batches in an old
            # build folder; CMake rewrites only the batches of today's targets.
            report.append(f'{batch}: note: names a source that no longer exists, skipped as a leftover of an earlier'
                          ' layout')
            continue
        owners = collections.defaultdict(list)
        for position, source in enumerate(included):
            text = (root / source).read_text(errors='replace')
            names = file_local_names(text) if library else defined_names(text)
            for name in names:
                owners[name].append(source)
            if position + 1 < len(included):
                for macro in macros_left_defined(text):
                    clashes += 1
                    report.append(f'{batch}: {source} leaves the macro {macro} defined for the files after it')
                for directive in file_scope_using_directives(text) if library else []:
                    report.append(f'{batch}: note: "using namespace {directive}" of {source} reaches the files after'
                                  ' it')
        for name, files in sorted(owners.items()):
            if len(files) > 1:
                clashes += 1
                report.append(f'{batch}: "{name}" is defined by {", ".join(files)}')
    if not clashes:
        report.append(f'unity batches: {batches} batches, no name defined twice in a batch, no macro left defined')
    problem = write_lines(report)
    if problem:
        print(f'check-unity-batches.py: cannot write the report: {problem}', file=sys.stderr)
        return 2
    if clashes:
        print(f'unity batches: {clashes} name(s) defined by two files of one batch or macro(s) left defined',
              file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
