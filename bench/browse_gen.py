#!/usr/bin/env python3
"""A document folder for the browse benchmarks: 5,000 Markdown files of about
10 KB each (about 50 MB), three levels deep, a third of them ZNX documents
with front matter and fields, the rest plain Markdown with headings, lists,
code and links. Deterministic: the same folder every time.

    bench/browse_gen.py OUT_DIR [FILES]
"""
import os
import random
import sys

WORDS = ("Reinigung Kühlraum Temperatur Wareneingang Prüfung Hygiene Messung Gerät "
         "Verantwortung Freigabe Lieferant Dokument Schulung Kalibrierung Abweichung "
         "Maßnahme Protokoll Kontrolle Bereich Verfahren Anweisung Qualität Audit "
         "the of and system quality record check process sample batch value limit "
         "report daily weekly monthly update review approve release storage").split()


def sentence(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n)).capitalize() + "."


def document(rng, i, znx):
    parts = []
    title = f"{rng.choice(WORDS)} {rng.choice(WORDS)} {i}"
    if znx:
        kind = rng.choice(["SOP", "VA", "FB"])
        parts.append(f"---\ndoc_id: {kind}-QM-{i:04d}\nversion: \"1.{i % 7}\"\ntitle: {title}\n---\n")
    parts.append(f"# {title}\n")
    size = 0
    section = 0
    while size < 10000:
        section += 1
        block = [f"\n## Abschnitt {section}\n\n"]
        for _ in range(rng.randint(2, 4)):
            block.append(sentence(rng, rng.randint(12, 30)) + " " + sentence(rng, rng.randint(8, 20)) + "\n\n")
        if znx and section % 2 == 0:
            block.append(f"**Geprüft von:** [@#pruefer_{section} ____________________] "
                         f"**Datum:** [@#datum_{section} TT.MM.JJJJ]\n\n- [@#ok_{section}] in Ordnung\n")
        elif section % 3 == 0:
            block.append("```python\nfor x in range(10):\n    print(x)\n```\n")
        else:
            block.append(f"- siehe [Dokument {i + 1}](../doc{(i + 1):04d}.md)\n- {sentence(rng, 6)}\n")
        text = "".join(block)
        parts.append(text)
        size += len(text.encode())
    return "".join(parts)


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
    rng = random.Random(7)
    for i in range(count):
        # 10 folders × 10 sub-folders × 50 files.
        folder = os.path.join(out, f"bereich{i % 10:02d}", f"gruppe{(i // 10) % 10:02d}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"doc{i:04d}.md"), "w", encoding="utf-8") as f:
            f.write(document(rng, i, i % 3 == 0))


if __name__ == "__main__":
    main()
