#!/usr/bin/env bash
# Seed corpus for ini_fuzz: eqclient.ini files as the game and hand edits
# leave them.
#   fuzz/seeds/ini.sh <outdir>
set -euo pipefail
source "$(dirname "$0")/seed_lib.sh"

seed $'\xEF\xBB\xBF[Defaults]\r\n; particles\r\nSpellParticleDensity = 0.500000  \r\nEnvironmentParticleDensity=1.000000\r\nActorParticleDensity=\t0.250000\r\n\r\n[OPTIONS]\r\n  maxfps\t=  60\t\r\nMaxBGFPS=20\r\nMaxFPS=144\r\nClipPlane=30 ; far\r\nActorClipPlane=25\r\n[VideoMode]\r\nWidth=1920'
seed $'[Defaults]\nSound=TRUE\nMusic=0\nChatKeepAlive=1\n[Options]\nMaxFPS=60\nMaxBGFPS=20\nClipPlane=12\nActorClipPlane=11\nLog=TRUE\n[News]\nLastRead=0\n'
seed $'Loose=before any section\n[]\n=no key\n[ spaced ]\n;Commented=1\nkey=a=b\nLast=no line end'
seed $'a=1\rb=2\r\r\n[x\ny]=3\n[[double]]\nk=\n'
seed ''
