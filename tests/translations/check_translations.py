#!/usr/bin/env python3
"""The translation files against the sources, and the language each program picks.

  check_translations.py files LUPDATE SOURCE_LIST TS_DIR INCLUDE_DIR
      lupdate over the sources (into copies of the .ts files) must find no text that is not yet
      translated; every German, French and Spanish message is finished and keeps the placeholders,
      the leading and trailing spaces and the line breaks of its source; every text with a number
      has each plural form of its language (English included).
  check_translations.py locale STATUS_TOOL
      tarnwick-status, which installs its translations like tarnwick and the collector, speaks the
      language of LC_ALL, LC_MESSAGES, LANG and LANGUAGE as the C library would choose it.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

LANGUAGES = {'de': 2, 'fr': 2, 'es': 2}
PLACEHOLDER = re.compile(r'%L?(\d{1,2})')


def placeholders(text):
    return sorted(PLACEHOLDER.findall(text or ''))


def shape(text):
    text = text or ''
    lead = len(text) - len(text.lstrip(' '))
    trail = len(text) - len(text.rstrip(' '))
    return lead, trail, text.count('\n')


def messages(path):
    for context in ET.parse(path).getroot().iter('context'):
        name = context.findtext('name')
        for message in context.iter('message'):
            yield name, message


def check_files(lupdate, source_list, ts_dir, include_dir):
    faults = []
    with open(source_list, encoding='utf-8') as f:
        sources = [line.strip() for line in f if line.strip()]
    work = tempfile.mkdtemp()
    try:
        copies = []
        for language in LANGUAGES:
            copy = os.path.join(work, f'tarnwick_{language}.ts')
            shutil.copy(os.path.join(ts_dir, f'tarnwick_{language}.ts'), copy)
            copies.append(copy)
        english = os.path.join(work, 'tarnwick_en.ts')
        shutil.copy(os.path.join(ts_dir, 'tarnwick_en.ts'), english)
        common = [lupdate, '-silent', '-locations', 'none', '-no-obsolete', '-I', include_dir] + sources
        subprocess.run(common + ['-ts'] + copies, check=True)
        subprocess.run(common + ['-pluralonly', '-ts', english], check=True)

        for language, forms in list(LANGUAGES.items()) + [('en', 2)]:
            in_tree = os.path.join(ts_dir, f'tarnwick_{language}.ts')
            updated = os.path.join(work, f'tarnwick_{language}.ts')
            stale = {(c, m.findtext('source')) for c, m in messages(in_tree)} - \
                {(c, m.findtext('source')) for c, m in messages(updated)}
            for context, source in sorted(stale):
                faults.append(f'{language}: {context}: "{source}" is no longer in the sources '
                              '(build the update_translations target)')
            for context, message in messages(updated):
                source = message.findtext('source')
                where = f'{language}: {context}: "{source}"'
                translation = message.find('translation')
                kind = translation.get('type')
                if kind is not None:
                    faults.append(f'{where} is {kind}')
                    continue
                if message.get('numerus') == 'yes':
                    texts = [form.text for form in translation.iter('numerusform')]
                    if len(texts) != forms:
                        faults.append(f'{where} has {len(texts)} plural forms, {language} needs {forms}')
                else:
                    texts = [translation.text]
                for text in texts:
                    if not text:
                        faults.append(f'{where} has an empty translation')
                    elif placeholders(text) != placeholders(source):
                        faults.append(f'{where}: "{text}" does not keep the placeholders {placeholders(source)}')
                    elif shape(text) != shape(source):
                        faults.append(f'{where}: "{text}" changes the spaces at its ends or its line breaks')
    finally:
        shutil.rmtree(work)
    return faults


def check_locale(status_tool):
    # --max-age with no number is refused before anything is fetched, in the chosen language.
    cases = [
        ({'LANG': 'de_DE.UTF-8'}, 'erwartet eine Anzahl Minuten'),
        ({'LANG': 'fr_FR.UTF-8'}, 'attend un nombre de minutes'),
        ({'LANG': 'es_ES.UTF-8'}, 'espera un número de minutos'),
        ({'LANG': 'de_AT.UTF-8'}, 'erwartet eine Anzahl Minuten'),
        ({'LANG': 'de_DE.UTF-8', 'LC_ALL': 'es_ES.UTF-8'}, 'espera un número de minutos'),
        ({'LANG': 'de_DE.UTF-8', 'LC_MESSAGES': 'fr_FR.UTF-8'}, 'attend un nombre de minutes'),
        ({'LANG': 'de_DE.UTF-8', 'LANGUAGE': 'fr:de'}, 'attend un nombre de minutes'),
        ({'LANG': 'C.UTF-8'}, 'takes a number of minutes'),
        ({'LANG': 'pt_BR.UTF-8'}, 'takes a number of minutes'),
        ({}, 'takes a number of minutes'),
    ]
    faults = []
    base = {k: v for k, v in os.environ.items() if k != 'LANGUAGE' and not k.startswith('LC_') and k != 'LANG'}
    for variables, expected in cases:
        result = subprocess.run([status_tool, '--max-age', 'x'], env=dict(base, **variables),
                                capture_output=True, timeout=60)
        err = result.stderr.decode('utf-8', 'replace')
        if result.returncode != 64 or expected not in err:
            faults.append(f'{variables}: exit {result.returncode}, expected "{expected}" in: {err.strip()}')
    return faults


def main():
    if len(sys.argv) == 6 and sys.argv[1] == 'files':
        faults = check_files(*sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] == 'locale':
        faults = check_locale(sys.argv[2])
    else:
        print(__doc__, file=sys.stderr)
        return 64
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
