# Shared by the seed scripts (sourced): `seed <bytes>` writes the next seed
# file into the folder given as the script's first argument.
out=${1:?usage: $0 <outdir>}
mkdir -p "$out"
seed_count=0
seed() {
  printf '%s' "$1" >"$out/seed-$seed_count"
  seed_count=$((seed_count + 1))
}
