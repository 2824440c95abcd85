#!/usr/bin/python3
"""Runs the examples of an unpacked release archive's README.txt as its
reader would, in the archive's folder, and checks what they give.

    tools/check_readme_examples.py FOLDER [WINE_RUN]

An example is an indented line that starts with the program (./tovanhost,
or tovanhost.exe).  With WINE_RUN, the Windows archive's examples are
typed into cmd.exe, by way of a batch file in the OEM code page (as cmd
reads one), so that their quoting is cmd.exe's; otherwise into sh.  Each
must exit with 0; where the README shows its output (the indented lines
that follow it after one blank line), the output must be those lines: the
file that -o names, less its byte order mark, or else standard output.
Line ends are compared as lines.  Exits 1, naming each example that fails.
"""
import os
import re
import subprocess
import sys


def examples(readme_lines, program):
    """(command, expected lines or None) for each example."""
    found = []
    prefix = '    ' + program + ' '
    for i, line in enumerate(readme_lines):
        # A listing of files aligns its descriptions with more spaces.
        if not line.startswith(prefix) or line.startswith(prefix + ' '):
            continue
        expected = None
        if i + 2 < len(readme_lines) and readme_lines[i + 1] == '' and readme_lines[i + 2].startswith('    ') \
                and not readme_lines[i + 2].startswith(prefix):
            expected = []
            for following in readme_lines[i + 2:]:
                if not following.startswith('    '):
                    break
                expected.append(following[4:])
        found.append((line[4:], expected))
    return found


def main():
    folder = sys.argv[1]
    wine_run = sys.argv[2] if len(sys.argv) > 2 else None
    program = 'tovanhost.exe' if wine_run else './tovanhost'
    with open(os.path.join(folder, 'README.txt'), encoding='utf-8') as readme:
        lines = readme.read().replace('\r\n', '\n').split('\n')
    failures = 0
    ran = 0
    for command, expected in examples(lines, program):
        output_file = None
        match = re.search(r' -o (\S+)', command)
        if match:
            output_file = os.path.join(folder, match.group(1))
            if os.path.exists(output_file):
                os.remove(output_file)
        env = dict(os.environ, LC_ALL='C.UTF-8')
        env.pop('TOVANMOD_MODULE', None)
        if wine_run:
            batch = os.path.join(folder, 'example.bat')
            with open(batch, 'w', encoding='cp437', newline='\r\n') as out:
                out.write('@' + command + '\n')
            run = subprocess.run([wine_run, 'cmd', '/c', 'example.bat'], cwd=folder, env=env,
                                 capture_output=True)
            os.remove(batch)
        else:
            run = subprocess.run(['sh', '-c', command], cwd=folder, env=env, capture_output=True)
        ran += 1
        problem = None
        if run.returncode != 0:
            problem = 'exit status %d: %s' % (run.returncode, run.stderr.decode('utf-8', 'replace').strip())
        elif expected is not None:
            if output_file:
                with open(output_file, 'rb') as written:
                    got = written.read()
                if got.startswith(b'\xef\xbb\xbf'):
                    got = got[3:]
            else:
                got = run.stdout
            got_lines = got.decode('utf-8', 'replace').replace('\r\n', '\n').rstrip('\n').split('\n')
            if got_lines != expected:
                problem = 'gives\n  ' + '\n  '.join(got_lines) + '\nwhere the README shows\n  ' + \
                    '\n  '.join(expected)
        if output_file and os.path.exists(output_file):
            os.remove(output_file)
        if problem:
            print('check-dist: README.txt example `%s`: %s' % (command, problem), file=sys.stderr)
            failures += 1
    if ran == 0:
        print('check-dist: README.txt has no example to run', file=sys.stderr)
        return 1
    if failures:
        return 1
    print('check-dist: the %d examples of README.txt run as written%s' %
          (ran, ' in cmd.exe' if wine_run else ''))
    return 0


if __name__ == '__main__':
    sys.exit(main())
