#!/usr/bin/python3
"""Fails when two test sources of one unity batch define a top-level function
of the same name. In a batch such helpers (usually in anonymous namespaces)
either clash or, with other parameters, silently overload each other, so a
call could reach the other file's helper. Reads the batch files CMake wrote
under the build folder; rename the helper or add the file to
VANTEL_TEST_UNITY_SKIP in cmake/VantelHelpers.cmake.

    scripts/check-unity-batches.py --build build-ci
"""
import argparse
import collections
import pathlib
import re
import sys

# A definition's first line at column 0: return type words, then the name and
# its opening parenthesis. Qualified names (Class::member) do not match.
DEFINITION = re.compile(r'^(?:[\w:<>,*&]+\s+)+?[*&]?(\w+)\s*\(')
NOT_HELPERS = {'TEST', 'TEST_F', 'TEST_P', 'TYPED_TEST', 'INSTANTIATE_TEST_SUITE_P', 'main'}


# Raw string literals hold other languages' code (Python references run by
# the tests), whose lines would read as definitions.
RAW_STRING = re.compile(r'R"([^(\s]*)\((?:.|\n)*?\)\1"')


def defined_names(source):
    names = set()
    text = RAW_STRING.sub('R""', source.read_text(errors='replace'))
    for line in text.splitlines():
        if not line or line[0] in ' \t#/}{*':
            continue
        match = DEFINITION.match(line)
        if match and match.group(1) not in NOT_HELPERS:
            names.add(match.group(1))
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    args = parser.parse_args()
    root = pathlib.Path(__file__).resolve().parent.parent
    clashes = 0
    for batch in sorted(pathlib.Path(args.build).glob('**/*_unity/batch_*.cpp')):
        owners = collections.defaultdict(list)
        for included in re.findall(r'#include "([^"]+)"', batch.read_text()):
            for name in defined_names(root / included):
                owners[name].append(included)
        for name, files in sorted(owners.items()):
            if len(files) > 1:
                clashes += 1
                print(f'{batch}: "{name}" is defined by {", ".join(files)}')
    if clashes:
        print(f'unity batches: {clashes} helper name(s) defined by two files of one batch', file=sys.stderr)
        return 1
    print('unity batches: no helper name defined twice in a batch')
    return 0


if __name__ == '__main__':
    sys.exit(main())
