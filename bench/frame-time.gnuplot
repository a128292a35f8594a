# Frame time against triangle count, from imposter-bench's CSV.
#   gnuplot -e "csv='imposter-bench.csv'; out='docs/frame-time.png'" bench/frame-time.gnuplot
# Columns: 1 triangles, 4/5 mesh median/p90, 6/7 imposter, 8/9 absent,
# 10/11 capture frame, 12/13 imposter with its picture copied, 21 the worst
# capture frame (ms).

set terminal pngcairo size 560,380 font "sans,10"
set output out
set datafile separator ","
set key top left Left reverse box opaque samplen 3
set logscale xy
set xlabel "triangles of the tracked mesh"
set ylabel "frame time, ms (median; bar to 90th percentile)"
set title "800x600, OpenGL (llvmpipe), camera 8000 units away"
set grid xtics ytics mxtics mytics lc rgb "#dddddd"
set format x "%.0s%c"
set xrange [10000:2000000]
set yrange [0.2:3000]

plot csv skip 1 using 1:4:4:5 with yerrorlines lw 2 pt 7 lc rgb "#c0392b" title "mesh", \
     csv skip 1 using 1:10:10:11 with yerrorlines lw 1 pt 6 dt 2 lc rgb "#7f8c8d" title "frame with a capture", \
     csv skip 1 using 1:21 with points pt 2 lc rgb "#7f8c8d" title "worst frame with a capture", \
     csv skip 1 using 1:6:6:7 with yerrorlines lw 2 pt 5 lc rgb "#2471a3" title "imposter", \
     csv skip 1 using 1:12:12:13 with yerrorlines lw 1 pt 8 dt 3 lc rgb "#8e44ad" title "imposter, picture copied (bench only)", \
     csv skip 1 using 1:8:8:9 with yerrorlines lw 1 pt 4 lc rgb "#27ae60" title "node absent (the limit)"
