# Frame time against the number of buildings, from imposter-bench --city's CSV.
#   gnuplot -e "csv='imposter-city.csv'; out='docs/city-frame-time.png'" bench/city-frame-time.gnuplot
# Columns: 1 buildings, 2 policy, 3 store, 8/9 mesh median/p90, 10/11 imposter
# median/p90, 12 the worst imposter frame, 13/14 absent median/p90 (ms). The
# rows are picked by policy and store, so any set of cities and runs plots;
# the mesh and absent frames, which draw no imposter, come from the atlas rows
# by error. A series with no rows (oldest, unless the run named it) is left out.

set terminal pngcairo size 560,380 font "sans,10"
set output out
set datafile separator ","
set datafile missing NaN
set key top left Left reverse box opaque samplen 3 font ",9"
set logscale xy
set xlabel "buildings"
set ylabel "frame time, ms (median; bar to 90th percentile)"
set title "800x600, OpenGL (llvmpipe), flight 7500 units in front of the city"
set grid xtics ytics mxtics mytics lc rgb "#dddddd"
set xrange [15:15000]
set yrange [0.3:1000000]

is(policy, store) = strcol(2) eq policy && strcol(3) eq store
plot csv skip 1 using 1:(is("error", "atlas") ? $8 : NaN):8:9 with yerrorlines lw 2 pt 7 lc rgb "#c0392b" title "every building as its mesh", \
     csv skip 1 using 1:(is("error", "atlas") ? $12 : NaN) with points pt 2 lc rgb "#7f8c8d" title "worst imposter frame, by error, atlas", \
     csv skip 1 using 1:(is("error", "atlas") ? $10 : NaN):10:11 with yerrorlines lw 2 pt 5 lc rgb "#2471a3" title "imposters by error, 4 ms a frame, atlas pages", \
     csv skip 1 using 1:(is("error", "own") ? $10 : NaN):10:11 with yerrorlines lw 1 pt 4 lc rgb "#e67e22" title "imposters by error, own render targets", \
     csv skip 1 using 1:(is("oldest", "atlas") ? $10 : NaN):10:11 with yerrorlines lw 1 pt 6 lc rgb "#8e44ad" title "imposters, fixed refresh, one a frame, atlas", \
     csv skip 1 using 1:(is("error", "atlas") ? $13 : NaN):13:14 with yerrorlines lw 1 pt 4 lc rgb "#27ae60" title "nothing drawn (the limit)"
