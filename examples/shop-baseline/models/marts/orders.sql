{{ config(materialized='incremental') }}
select
    o.order_id,
    o.customer_id,
    o.status,
    p.amount,
    cast(row(o.order_id, p.amount, o.status) as struct(id bigint, total bigint, status varchar)) as summary
from {{ ref('stg_orders') }} as o
inner join {{ ref('stg_payments') }} as p on p.order_id = o.order_id
