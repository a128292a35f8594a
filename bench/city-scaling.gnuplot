# Median frame time against the number of buildings, by how the far buildings
# are drawn, from imposter-bench --city's CSV.
#   gnuplot -e "csv='imposter-city.csv'; out='docs/city-scaling.png'" bench/city-scaling.gnuplot
# Columns: 1 buildings, 2 policy, 3 store, 8 mesh median, 10 imposter median
# over the flight out, 13 absent median (ms). The imposters are those by
# error, in each store; the mesh and absent frames, which draw no imposter,
# come from the atlas rows.

set terminal pngcairo size 560,380 font "sans,10"
set output out
set datafile separator ","
set datafile missing NaN
set key top left Left reverse box opaque samplen 3 font ",9"
set logscale xy
set xlabel "buildings"
set ylabel "median frame time, ms"
set title "800x600, OpenGL (llvmpipe): what a frame costs as the city grows"
set grid xtics ytics mxtics mytics lc rgb "#dddddd"
set xrange [15:15000]
set yrange [0.3:1000000]

is(policy, store) = strcol(2) eq policy && strcol(3) eq store
plot csv skip 1 using 1:(is("error", "atlas") ? $8 : NaN) with linespoints lw 2 pt 7 lc rgb "#c0392b" title "every building as its mesh", \
     csv skip 1 using 1:(is("error", "own") ? $10 : NaN) with linespoints lw 2 pt 4 lc rgb "#e67e22" title "imposters, own render targets (a call each)", \
     csv skip 1 using 1:(is("error", "atlas") ? $10 : NaN) with linespoints lw 2 pt 5 lc rgb "#2471a3" title "imposters in atlas pages (a call a page)", \
     csv skip 1 using 1:(is("error", "atlas") ? $13 : NaN) with linespoints lw 1 pt 6 lc rgb "#27ae60" title "nothing drawn (the limit)"
