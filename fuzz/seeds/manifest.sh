#!/usr/bin/env bash
# Writes the seed corpus of manifest_fuzz into <outdir>: a manifest that
# validates, and variations that exercise each refusal of the parser and the
# rule set.
#
# Usage: fuzz/seeds/manifest.sh <outdir>
set -euo pipefail
source "$(dirname "$0")/seed_lib.sh"
h1=$(printf '1%.0s' {1..64})
h2=$(printf '2%.0s' {1..64})
h3=$(printf '3%.0s' {1..64})
h4=$(printf '4%.0s' {1..64})
h5=$(printf '5%.0s' {1..64})
ha=$(printf 'a%.0s' {1..64})
commit=$(printf 'c%.0s' {1..40})
db='"dest": [".", "Resources"]'
files="{\"path\": \"dinput8.dll\", \"class\": \"required\", \"sha256\": \"$h1\", \"size\": 10, \"dest\": [\".\"], \"previous\": [\"$ha\"]},
 {\"path\": \"spells_us.txt\", \"class\": \"required\", \"sha256\": \"$h2\", \"size\": 10, $db},
 {\"path\": \"dbstr_us.txt\", \"class\": \"required\", \"sha256\": \"$h3\", \"size\": 10, $db},
 {\"path\": \"SkillCaps.txt\", \"class\": \"required\", \"sha256\": \"$h4\", \"size\": 10, $db},
 {\"path\": \"BaseData.txt\", \"class\": \"required\", \"sha256\": \"$h5\", \"size\": 10, $db},
 {\"path\": \"UI files/a b.xml\", \"class\": \"optional\", \"sha256\": \"$ha\", \"size\": 0, \"dest\": [\"uifiles/default\"], \"url\": \"https://cdn.example.invalid/x\"}"
head="\"schemaVersion\": 1, \"environment\": \"live\", \"generatedAt\": \"2024-05-01T12:00:00.5+02:00\",
 \"source\": {\"repo\": \"client\", \"commit\": \"$commit\"}, \"baseUrl\": \"https://patch.example.invalid/live/\""
valid="{$head, \"files\": [$files], \"protected\": [\"mine/**\", \"*.cfg\"],
 \"remove\": [{\"path\": \"Resources/old.txt\", \"sha256\": [\"$h1\", \"$h2\"]}]}"
seed "$valid"
seed "$valid
"
seed "$valid {}"
seed "{\"SCHEMAVERSION\": 1, \"Environment\": \"test\", \"notes\": \"x\"}"
seed "{$head, \"files\": [$files, {\"path\": \"eqgame.exe\", \"class\": \"optional\", \"sha256\": \"$ha\", \"size\": 1, \"dest\": [\"mods\"]}]}"
seed "{$head, \"files\": [$files], \"remove\": [{\"path\": \"logs/x.txt\"}, {\"path\": \"../up\"}]}"
seed "{$head, \"files\": [{\"path\": \"COM1.txt\", \"dest\": [\"x\", \"X\"], \"size\": -1}]}"
seed "{\"protected\": [\"[a-\", \"a\\\\\", \"*[\"], \"files\": [[[[[[[[]]]]]]]]}"
seed '{"generatedAt": "0001-01-01T00:00:00Z", "baseUrl": "ftp://x"}'
seed '[1, 2, 3]'
seed '{"a": '
